#!/usr/bin/env python3
"""Collects the licence notices of the system libraries a program loads.

Every shared library that ldd lists for the given files (the program's link
probe, helper programs and plugins it loads at run time) and every package
named with --package is mapped to its Debian package; the package's copyright
file (/usr/share/doc/<package>/copyright) is taken as it stands. Packages with
the same copyright text share one section. The result is JSON for the page's
notices module:

  [{"name": "...", "spdx": "...", "text": "...",
    "components": [{"name": "...", "version": "...", "repository": "..."}]}]

Usage: native_notices.py OUTPUT.json [--ldd FILE]... [--package NAME]... [@ARGS_FILE]...
An @ARGS_FILE holds further arguments, one a line. A package given as
"a | b" stands for the first of them that is installed.
"""
import json
import os
import re
import subprocess
import sys

DOC = "/usr/share/doc"

# Debian's short licence names and their SPDX identifiers.
SHORT_TO_SPDX = {
    "expat": "MIT", "mit": "MIT", "x11": "X11", "isc": "ISC", "zlib": "Zlib", "curl": "curl",
    "apache-2.0": "Apache-2.0", "mpl-2.0": "MPL-2.0", "openssl": "OpenSSL", "ssleay": "SSLeay",
    "bsd-2-clause": "BSD-2-Clause", "bsd-3-clause": "BSD-3-Clause", "bsd-4-clause": "BSD-4-Clause",
    "lgpl-2": "LGPL-2.0-only", "lgpl-2+": "LGPL-2.0-or-later", "lgpl-2.1": "LGPL-2.1-only",
    "lgpl-2.1+": "LGPL-2.1-or-later", "lgpl-3": "LGPL-3.0-only", "lgpl-3+": "LGPL-3.0-or-later",
    "gpl-2": "GPL-2.0-only", "gpl-2+": "GPL-2.0-or-later", "gpl-3": "GPL-3.0-only",
    "gpl-3+": "GPL-3.0-or-later", "gfdl-1.3": "GFDL-1.3-only", "unicode-dfs-2016": "Unicode-DFS-2016",
    "icu": "ICU", "ftl": "FTL", "libpng": "Libpng", "libpng-2.0": "libpng-2.0", "ijg": "IJG",
    "bsl-1.0": "BSL-1.0", "cc0-1.0": "CC0-1.0", "0bsd": "0BSD", "unlicense": "Unlicense",
    "public-domain": "LicenseRef-public-domain", "pd": "LicenseRef-public-domain", "hpnd": "HPND",
    "bzip2-1.0.6": "bzip2-1.0.6", "bsd3": "BSD-3-Clause", "cc0": "CC0-1.0", "mpl-1.1": "MPL-1.1",
    "afl-2.1": "AFL-2.1", "openldap-2.8": "OLDAP-2.8",
}

SPDX_NAMES = {
    "MIT": "MIT License", "X11": "X11 License", "ISC": "ISC License", "Zlib": "zlib License",
    "curl": "curl License", "Apache-2.0": "Apache License 2.0", "MPL-2.0": "Mozilla Public License 2.0",
    "OpenSSL": "OpenSSL License", "SSLeay": "Original SSLeay License",
    "BSD-2-Clause": 'BSD 2-Clause "Simplified" License',
    "BSD-3-Clause": 'BSD 3-Clause "New" or "Revised" License', "BSD-4-Clause": 'BSD 4-Clause "Original" License',
    "LGPL-2.0-only": "GNU Library General Public License v2 only",
    "LGPL-2.0-or-later": "GNU Library General Public License v2 or later",
    "LGPL-2.1-only": "GNU Lesser General Public License v2.1 only",
    "LGPL-2.1-or-later": "GNU Lesser General Public License v2.1 or later",
    "LGPL-3.0-only": "GNU Lesser General Public License v3.0 only",
    "LGPL-3.0-or-later": "GNU Lesser General Public License v3.0 or later",
    "GPL-2.0-only": "GNU General Public License v2.0 only",
    "GPL-2.0-or-later": "GNU General Public License v2.0 or later",
    "GPL-3.0-only": "GNU General Public License v3.0 only",
    "GPL-3.0-or-later": "GNU General Public License v3.0 or later",
    "GPL-3.0-or-later WITH GCC-exception-3.1":
        "GNU General Public License v3.0 or later with the GCC Runtime Library exception 3.1",
    "Unicode-DFS-2016": "Unicode License Agreement - Data Files and Software (2016)",
    "ICU": "ICU License", "FTL": "Freetype Project License", "Libpng": "libpng License",
    "libpng-2.0": "PNG Reference Library version 2", "IJG": "Independent JPEG Group License",
    "BSL-1.0": "Boost Software License 1.0", "CC0-1.0": "Creative Commons Zero v1.0 Universal",
    "0BSD": "BSD Zero Clause License", "HPND": "Historical Permission Notice and Disclaimer",
    "LicenseRef-public-domain": "Public domain", "MPL-1.1": "Mozilla Public License 1.1",
    "AFL-2.1": "Academic Free License v2.1", "OLDAP-2.8": "Open LDAP Public License v2.8", "NOASSERTION": "Licences as stated in the notice",
}

# Copyright files that are not machine-readable: the main licence of their
# source package. Others of the kind name no licence of their own.
FREE_FORM_SOURCES = {
    "glibc": "LGPL-2.1-or-later",
    "gcc-12": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "libgcrypt20": "LGPL-2.1-or-later",
    "gnutls28": "LGPL-2.1-or-later",
    "libtasn1-6": "LGPL-2.1-or-later",
    "libproxy": "LGPL-2.1-or-later",
    "rtmpdump": "LGPL-2.1-or-later",
    "libwebp": "BSD-3-Clause",
}


def run(args):
    return subprocess.run(args, check=False, capture_output=True, text=True)


def shared_libraries(path):
    """Absolute paths of everything ldd says the file loads."""
    out = run(["ldd", path])
    if out.returncode != 0:
        sys.exit(f"ldd {path} failed: {out.stderr.strip()}")
    libs = []
    for line in out.stdout.splitlines():
        line = line.strip()
        if "not found" in line:
            sys.exit(f"{path}: {line}")
        m = re.match(r"^\S+ => (/\S+) \(", line) or re.match(r"^(/\S+) \(", line)
        if m:
            libs.append(m.group(1))
    return libs


def variants(path):
    real = os.path.realpath(path)
    return list(dict.fromkeys([path, real, re.sub(r"^/usr", "", real), re.sub(r"^/usr", "", path),
                               "/usr" + path, "/usr" + real]))


def owners(paths):
    """Debian package of each file, or None (merged /usr taken into account)."""
    candidates = sorted({v for p in paths for v in variants(p)})
    # one query for all: dpkg-query reads its whole database on every call
    out = subprocess.run(["dpkg-query", "-S"] + candidates, capture_output=True, text=True)
    found = {}
    for line in out.stdout.splitlines():
        # "libfoo1:amd64: /usr/lib/x86_64-linux-gnu/libfoo.so.1"
        packages, _, file = line.partition(": ")
        if file in candidates:
            found.setdefault(file, packages.split(", ")[0].split(":")[0])
    return {p: next((found[v] for v in variants(p) if v in found), None) for p in paths}


def package_facts(package):
    out = run(["dpkg-query", "-W", "-f", "${Version}\t${Homepage}\t${source:Package}", package])
    if out.returncode != 0:
        sys.exit(f"package {package} is not installed")
    version, homepage, source = (out.stdout.split("\t") + ["", "", ""])[:3]
    return version.strip(), homepage.strip(), source.strip() or package


def paragraphs(text):
    """DEP-5 paragraphs as lists of (field, value with continuation lines)."""
    result = []
    for block in re.split(r"\n[ \t]*\n", text):
        fields = []
        for line in block.split("\n"):
            if line[:1] in (" ", "\t") and fields:
                fields[-1][1].append(line)
            elif ":" in line:
                name, _, value = line.partition(":")
                fields.append([name.strip().lower(), [value.strip()]])
        if fields:
            result.append({name: lines for name, lines in fields})
    return result


def spdx_of(expression):
    """SPDX expression of a DEP-5 licence field's first line."""
    terms = re.split(r"\s+(or|and)\s+", expression.strip(), flags=re.I)
    out = []
    for i, term in enumerate(terms):
        if i % 2:
            out.append(term.upper())
            continue
        term = term.strip().strip(",")
        with_exception = re.match(r"^(\S+)\s+with\s+(.+?)\s+exception$", term, re.I)
        base = with_exception.group(1) if with_exception else term
        spdx = SHORT_TO_SPDX.get(base.lower()) or "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", base).strip("-")
        if with_exception:
            spdx += " WITH LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", with_exception.group(2)) + "-exception"
        out.append(spdx)
    return " ".join(out)


def name_of(spdx):
    if spdx in SPDX_NAMES:
        return SPDX_NAMES[spdx]
    parts = re.split(r" (OR|AND) ", spdx)
    return " ".join({"OR": "or", "AND": "and"}.get(p) or SPDX_NAMES.get(p) or p.removeprefix("LicenseRef-")
                    for p in parts)


def main_licence(text, source):
    """SPDX expression of the package's main licence, and the upstream address."""
    if not text.startswith("Format:"):
        return FREE_FORM_SOURCES.get(source, "NOASSERTION"), ""
    paras = paragraphs(text)
    header = paras[0]
    upstream = next((w for w in " ".join(header.get("source", [""])).split() if re.match(r"https?://", w)), "")
    licence = header.get("license", [""])[0]
    if not licence:
        files = [p for p in paras[1:] if "files" in p and "license" in p]
        main = next((p for p in files if p["files"][0].split()[:1] == ["*"]), None)
        main = main or next((p for p in files if not p["files"][0].startswith("debian/")), None)
        licence = main["license"][0] if main else ""
    return (spdx_of(licence) if licence else "NOASSERTION"), upstream


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    output, files, packages = args[0], [], []
    rest = []
    for arg in args[1:]:
        if arg.startswith("@"):
            with open(arg[1:], encoding="utf-8") as f:
                rest += [line for line in f.read().split("\n") if line]
        else:
            rest.append(arg)
    while rest:
        flag, value, rest = rest[0], rest[1] if len(rest) > 1 else None, rest[2:]
        if value is None or flag not in ("--ldd", "--package"):
            sys.exit(__doc__)
        (files if flag == "--ldd" else packages).append(value)

    wanted = {}
    for alternatives in packages:
        names = [a.strip() for a in alternatives.split("|") if a.strip()]
        installed = [n for n in names if run(["dpkg-query", "-W", n]).returncode == 0]
        if not installed:
            sys.exit(f"none of {alternatives} is installed")
        wanted[installed[0]] = None
    loaded = {path: shared_libraries(path) for path in files}
    package_of = owners([f for path, libs in loaded.items() for f in [path] + libs])
    for path, libs in loaded.items():
        # a system file itself (a helper program, a plugin) is shipped too
        for candidate in [path] + libs:
            if "/linux-vdso" in candidate:
                continue
            if package_of[candidate]:
                wanted[package_of[candidate]] = None
            elif candidate != path:
                sys.exit(f"{candidate} (loaded by {path}) belongs to no Debian package: its notices are unknown")

    sections = {}
    for package in sorted(wanted):
        copyright_file = os.path.join(DOC, package, "copyright")
        try:
            with open(copyright_file, encoding="utf-8", errors="replace") as f:
                text = f.read().replace("\r\n", "\n").strip("\n")
        except OSError:
            sys.exit(f"{package}: no {copyright_file}")
        version, homepage, source = package_facts(package)
        spdx, upstream = main_licence(text, source)
        section = sections.setdefault(text, {"name": name_of(spdx), "spdx": spdx, "text": text, "components": []})
        section["components"].append({
            "name": package, "version": version,
            "repository": (upstream if "*" not in upstream else "") or homepage or f"https://tracker.debian.org/pkg/{source}",
        })

    result = sorted(sections.values(), key=lambda s: (s["name"].lower(), s["components"][0]["name"]))
    text = json.dumps(result, ensure_ascii=False, indent=1) + "\n"
    if not os.path.exists(output) or open(output, encoding="utf-8").read() != text:
        with open(output, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
