#!/usr/bin/env python3
"""Writes the package's copyright file in Debian's machine-readable format.

The program's own files are under its licence terms; the code of other
projects compiled into it (a header-only library, say) keeps its own
paragraphs, taken from that package's own copyright file, as
context/tools/compiled_in.json names them ("paragraphs"). Made at build time
so that it always holds the current terms.

    copyright.py --terms eula.txt --contact "Name <address>" --year 2026 \\
                 --compiled compiled_in.json --output copyright
"""
import argparse
import json
import os
import re
import sys


def indented(text):
    """A licence text under its field: one space in, an empty line " .". """
    lines = [line.rstrip() for line in text.replace("\r\n", "\n").rstrip("\n").split("\n")]
    return "\n".join(" " + line if line else " ." for line in lines)


def paragraphs(path):
    with open(path, encoding="utf-8") as f:
        return [p for p in re.split(r"\n\s*\n", f.read()) if p.strip()]


def field(paragraph, name):
    m = re.search(rf"(?m)^{name}:[ \t]*(.*)$", paragraph)
    return m.group(1).strip() if m else None


def compiled_in(path):
    """The Files and License paragraphs of each compiled-in component."""
    parts, licences = [], {}
    with open(path, encoding="utf-8") as f:
        components = json.load(f)
    for component in components:
        wanted = component.get("paragraphs")
        if not wanted:
            continue
        package = component["package"]
        source = f"/usr/share/doc/{package}/copyright"
        found = paragraphs(source)
        for files in wanted:
            match = [p for p in found if field(p, "Files") == files]
            if len(match) != 1:
                sys.exit(f"copyright.py: {source} has no single paragraph for Files: {files}")
            body = re.sub(r"(?m)^Files:.*$", f"Files: {package}/{files}", match[0], count=1)
            body += f"\nComment: {package}, compiled into usr/bin/tallymere"
            parts.append(body)
            name = field(match[0], "License")
            for p in found:
                if p.startswith("License:") and field(p, "License") == name:
                    licences.setdefault(name, p)
    for name in {field(p, "License") for p in parts}:
        if name not in licences:
            sys.exit(f"copyright.py: no licence text for {name}")
    return parts, list(licences.values())


def main():
    args = argparse.ArgumentParser()
    for name in ("terms", "contact", "year", "compiled", "output"):
        args.add_argument(f"--{name}", required=True)
    a = args.parse_args()
    with open(a.terms, encoding="utf-8") as f:
        terms = f.read()
    parts, licences = compiled_in(a.compiled)
    text = "\n\n".join([
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: Tallymere\n"
        f"Upstream-Contact: {a.contact}\n"
        "Source: https://tallymere.pelmoth.com/",
        f"Files: *\nCopyright: {a.year} Oxlowe\nLicense: Tallymere-EULA",
        *parts,
        "License: Tallymere-EULA\n" + indented(terms),
        *licences,
    ]) + "\n"
    with open(a.output + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(a.output + ".tmp", a.output)


if __name__ == "__main__":
    main()
