#!/usr/bin/env python3
"""Every shared library the program file loads (ldd) belongs to a Debian
package that the embedded licence notices name under "Used by:", with its
installed version.

Usage: notices_name_linked_libraries.py PROGRAM NOTICES_MODULE.js
"""
import json
import os
import re
import subprocess
import sys

# The notices are made by this same owner lookup.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from native_notices import owners  # noqa: E402


def main():
    program, module = sys.argv[1], sys.argv[2]
    source = open(module, encoding="utf-8").read()
    m = re.fullmatch(r'export default (".*");\n', source, re.S)
    if not m:
        sys.exit(f"{module}: not a module with one default text")
    notices = json.loads(m.group(1))
    named = set(re.findall(r"^  - (\S+) (\S+) \(", notices, re.M))

    ldd = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    libraries = re.findall(r"=> (/\S+) \(|^\s*(/\S+) \(", ldd, re.M)
    libraries = [a or b for a, b in libraries]
    if len(libraries) < 10:
        sys.exit(f"ldd listed only {libraries}")
    missing = []
    package_of = owners(libraries)
    for lib in libraries:
        package = package_of[lib]
        if not package:
            missing.append(f"{lib}: no package")
            continue
        version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                                 capture_output=True, text=True).stdout
        if (package, version) not in named:
            missing.append(f"{lib}: {package} {version} not named")
    if missing:
        sys.exit("\n".join(missing))
    print(f"{len(libraries)} libraries, all named")


if __name__ == "__main__":
    main()
