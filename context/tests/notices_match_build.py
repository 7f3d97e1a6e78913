#!/usr/bin/env python3
"""The embedded licence notices name exactly what the build puts into the
program and what the program links, and label the libraries right:

- every Debian package whose files are compiled into the program (headers
  of the objects the linker takes, static archives and start-up objects,
  read from a re-run of the program's link with --trace) is named under
  "Compiled into the program", and nothing else is;
- every package of a library the program file names (DT_NEEDED) is named
  in full under "Linked from the system", and nothing else is;
- every other library that ldd lists is named somewhere, with its version;
- the libraries whose copyright file's "Files: *" paragraph describes
  something else carry the licence of their library's files.

Usage: notices_match_build.py BUILD_DIR PROGRAM_TARGET PROGRAM_FILE NOTICES_MODULE.js
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from native_notices import needed, owners, resolved, shared_libraries  # noqa: E402

# Kernel interface headers: constants and structure layouts, which the
# kernel's own licence note leaves outside the kernel's licence.
NOT_NOTICED = {"linux-libc-dev"}

LABELS = {
    "libidn2-0": "LGPL-3.0-or-later OR GPL-2.0-or-later",
    "libkeyutils1": "LGPL-2.0-or-later",
    "libuuid1": "BSD-3-Clause",
    "libcom-err2": "LicenseRef-MIT-SIPB",
    "libdbus-1-3": "(GPL-2.0-or-later OR AFL-2.1) AND MIT AND LicenseRef-Tcl-BSDish",
    "libqt6core6": "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only",
    "libqt6webenginecore6": "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only",
    "libc6": "LGPL-2.1-or-later",
    "libstdc++6": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "libcurl4": "curl",
    "libsodium23": "ISC",
}

RULE = "=" * 80


def notices_of(module):
    source = open(module, encoding="utf-8").read()
    m = re.fullmatch(r'export default (".*");\n', source, re.S)
    if not m:
        sys.exit(f"{module}: not a module with one default text")
    return json.loads(m.group(1))


def groups(notices):
    """Heading => {package: (version, licence)} of the named components."""
    out = {}
    parts = notices.split(f"\n{RULE}\n")
    # each group: RULE, heading lines, RULE, body
    for heading, body in zip(parts[1::2], parts[2::2]):
        named, licence = {}, None
        for line in body.split("\n"):
            if m := re.match(r"^License: .* \((.+)\)$", line):
                licence = m.group(1)
            elif m := re.match(r"^  - (\S+) (\S+): (.+); see (\S+)$", line):
                named[m.group(1)] = (m.group(2), m.group(3))
                if m.group(4) != f"/usr/share/doc/{m.group(1)}/copyright":
                    sys.exit(f"{line}: not the package's copyright file")
            elif m := re.match(r"^  - (\S+) (\S+) \(", line):
                named[m.group(1)] = (m.group(2), licence)
        out[heading.split("\n")[0]] = named
    return out


def version_of(package):
    return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                          capture_output=True, text=True).stdout


def link_inputs(build, target):
    """Object files and system files the linker takes for the target."""
    commands = subprocess.run(["ninja", "-C", build, "-t", "commands", target], capture_output=True,
                              text=True, check=True).stdout.strip().split("\n")
    link = commands[-1].removeprefix(": && ").removesuffix(" && :")
    args = shlex.split(link)
    with tempfile.TemporaryDirectory() as tmp:
        args[args.index("-o") + 1] = os.path.join(tmp, "out")
        trace = subprocess.run(args + ["-Wl,-t,-t"], cwd=build, capture_output=True, text=True)
    if trace.returncode != 0:
        sys.exit(f"relinking {target} failed: {trace.stderr}")
    objects, members, system = [], [], []
    for line in trace.stdout.split("\n"):
        if m := re.match(r"^\((.+\.a)\)(.+)$", line):
            (members if not m.group(1).startswith("/") else system).append((m.group(1), m.group(2)))
        elif line.endswith(".o"):
            (system if line.startswith("/") else objects).append(os.path.normpath(line))
    system = [os.path.normpath(s[0] if isinstance(s, tuple) else s) for s in system]
    return objects, members, system


def header_files(build, objects, members):
    """System headers that the taken objects were compiled from."""
    deps = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True,
                          check=True).stdout
    by_object = {}
    current = None
    for line in deps.split("\n"):
        if m := re.match(r"^(\S+): #deps", line):
            current = by_object.setdefault(m.group(1), [])
        elif line.startswith("    ") and current is not None:
            current.append(line.strip())
    wanted = set(objects)
    for archive, member in members:
        folder = os.path.dirname(archive)
        wanted |= {o for o in by_object if o.startswith(f"{folder}/CMakeFiles/") and os.path.basename(o) == member}
    missing = [o for o in objects if o not in by_object and not o.endswith(".rcc") and os.path.exists(
        os.path.join(build, o))]
    if len(wanted) < 10 or missing and len(missing) == len(objects):
        sys.exit(f"no header dependencies known for {sorted(wanted)[:5]}")
    trees = (os.path.realpath(build) + "/", os.path.realpath(os.path.join(build, "..")) + "/")
    headers = set()
    for obj in wanted:
        for dep in by_object.get(obj, []):
            path = dep if dep.startswith("/") else os.path.realpath(os.path.join(build, dep))
            if not path.startswith(trees) and path.startswith("/usr/"):
                headers.add(os.path.normpath(path))
    return headers


def main():
    build, target, program, module = sys.argv[1:5]
    notices = notices_of(module)
    named = groups(notices)
    compiled = named.get("Compiled into the program", {})
    linked = named.get("Linked from the system", {})
    everywhere = {p: v for g in named.values() for p, v in g.items()}
    faults = []

    def check_version(package, group, where):
        if package not in group:
            faults.append(f"{package} ({where}) is not named")
        elif group[package][0] != version_of(package):
            faults.append(f"{package}: named as {group[package][0]}, installed {version_of(package)}")

    # compiled in
    objects, members, system = link_inputs(build, target)
    files = header_files(build, objects, members) | set(system)
    package_of = owners(sorted(files))
    compiled_packages = set()
    for file in sorted(files):
        package = package_of[file]
        if not package:
            faults.append(f"{file} (compiled in) belongs to no package")
        elif package not in NOT_NOTICED:
            compiled_packages.add(package)
    for package in sorted(compiled_packages):
        check_version(package, compiled, "compiled in")
    for package in sorted(set(compiled) - compiled_packages):
        faults.append(f"{package} is named as compiled in, but nothing of it is")

    # linked
    paths = resolved(program)
    direct = owners([paths[s] for s in needed(program)])
    direct_packages = set(direct.values())
    for package in sorted(direct_packages):
        check_version(package, linked, "linked")
    for package in sorted(set(linked) - direct_packages):
        faults.append(f"{package} is named as linked, but the program does not link it")

    # everything ldd lists
    loaded = shared_libraries(program)
    if len(loaded) < 10:
        sys.exit(f"ldd listed only {loaded}")
    for lib, package in owners(loaded).items():
        if not package:
            faults.append(f"{lib}: no package")
        else:
            check_version(package, everywhere, lib)

    for package, label in LABELS.items():
        if package in everywhere and everywhere[package][1] != label:
            faults.append(f"{package} labelled {everywhere[package][1]}, its library is {label}")
    for package in ("libqt6core6", "libc6", "libstdc++6"):
        if package not in everywhere:
            faults.append(f"{package}: expected in the notices")

    if faults:
        sys.exit("\n".join(faults))
    print(f"{len(compiled_packages)} packages compiled in, {len(direct_packages)} linked, {len(set(owners(loaded).values()))} "
          "loaded, all named")


if __name__ == "__main__":
    main()
