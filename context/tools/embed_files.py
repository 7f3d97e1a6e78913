#!/usr/bin/env python3
"""Compiles a page build folder into the embedded-files table (C++ source).

Every file becomes one entry keyed by its path below the folder, compressed
with the brotli command-line tool. Each script's SHA-256 digest goes into the
global script hashes: scripts the page references first, in their order, then
the rest by path.

Usage: embed_files.py <page folder> <output .cpp> [brotli program]
"""
import base64
import hashlib
import re
import subprocess
import sys
from pathlib import Path


def cpp_bytes(data):
    rows = []
    for i in range(0, len(data), 20):
        rows.append("    " + ",".join(str(b) for b in data[i:i + 20]) + ",")
    return "\n".join(rows)


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    folder, output = Path(sys.argv[1]), Path(sys.argv[2])
    brotli = sys.argv[3] if len(sys.argv) > 3 else "brotli"
    files = sorted(p for p in folder.rglob("*") if p.is_file())
    if not any(p.relative_to(folder).as_posix() == "index.html" for p in files):
        sys.exit(f"{folder}: no index.html")

    entries = []
    for path in files:
        key = "/" + path.relative_to(folder).as_posix()
        stored = subprocess.run([brotli, "-q", "11", "-n", "-c", str(path)], check=True,
                                stdout=subprocess.PIPE).stdout
        entries.append((key, path.read_bytes(), stored))

    page = (folder / "index.html").read_text(encoding="utf-8", errors="replace")
    referenced = re.findall(r'<script[^>]*\bsrc="([^"]+)"', page)
    scripts = [e for e in entries if e[0].endswith(".js")]
    scripts.sort(key=lambda e: (referenced.index(e[0]) if e[0] in referenced else len(referenced), e[0]))
    hashes = ["'sha256-" + base64.b64encode(hashlib.sha256(plain).digest()).decode() + "'"
              for _, plain, _ in scripts]

    out = ["// Generated at build time by context/tools/embed_files.py.",
           '#include "tallymere/context/embedded_files.hpp"', "",
           "namespace tallymere::context {", "", "namespace {"]
    for i, (_, _, stored) in enumerate(entries):
        out += [f"constexpr unsigned char kStored{i}[] = {{", cpp_bytes(stored), "};"]
    out.append("constexpr EmbeddedFile kFiles[] = {")
    for i, (key, _, _) in enumerate(entries):
        out.append(f"    {{{cpp_string(key)}, {{kStored{i}, sizeof kStored{i}}}}},")
    out += ["};", "}  // namespace", "",
            "EmbeddedFiles embedded_files() {",
            "    return EmbeddedFiles{kFiles, {"]
    for h in hashes:
        out.append(f"        CspHash{{CspHash::Kind::Script, {cpp_string(h)}}},")
    out += ["    }, {}};", "}", "", "}  // namespace tallymere::context", ""]

    text = "\n".join(out)
    if not output.exists() or output.read_text() != text:
        output.write_text(text)


if __name__ == "__main__":
    main()
