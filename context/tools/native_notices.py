#!/usr/bin/env python3
"""Collects the licence notices of the native code in the program, for the
page's notices module, in four groups:

  compiled   third-party code compiled into the program (header-only
             libraries, inline code of headers, static start-up objects),
             from compiled_in.json: each entry's notice paragraphs
  linked     the libraries the program file names itself (DT_NEEDED of
             --program), each package's copyright file in full
  runtime    what the program loads at run time (--runtime: plugins, the
             engine's helper process and data), likewise in full
  system     every other library the above load (ldd), and the Debian
             packages given with --package: named with their licence and
             the path of their copyright file

Each package is labelled with the licence of the files that make up its
library, which for a package built from a larger source is not always the
copyright file's "Files: *" paragraph; LIBRARY_FILES names the paragraph
where it is not. The full texts of the common licences that the full
groups' labels name come last.

Usage: native_notices.py OUTPUT.json --compiled compiled_in.json
       [--program FILE] [--runtime FILE]... [--package NAME]... [@ARGS_FILE]...
An @ARGS_FILE holds further arguments, one a line. A package given as
"a | b" stands for the first of them that is installed.
"""
import glob
import json
import os
import re
import subprocess
import sys

DOC = "/usr/share/doc"
COMMON_LICENSES = "/usr/share/common-licenses"
LOCALE_FOLDER = "/usr/lib/locale/"

# Debian's short licence names and their SPDX identifiers.
SHORT_TO_SPDX = {
    "expat": "MIT", "mit": "MIT", "x11": "X11", "isc": "ISC", "zlib": "Zlib", "curl": "curl",
    "apache-2.0": "Apache-2.0", "apache-2": "Apache-2.0", "mpl-2.0": "MPL-2.0", "openssl": "OpenSSL",
    "ssleay": "SSLeay",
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
    "AFL-2.1": "Academic Free License v2.1", "OLDAP-2.8": "Open LDAP Public License v2.8",
    "NOASSERTION": "Licences as stated in the notice",
}

# SPDX identifiers whose full text Debian keeps in /usr/share/common-licenses
# (the copyright files only point there).
COMMON_TEXTS = {
    "GPL-2.0": "GPL-2", "GPL-3.0": "GPL-3", "LGPL-2.0": "LGPL-2", "LGPL-2.1": "LGPL-2.1",
    "LGPL-3.0": "LGPL-3", "Apache-2.0": "Apache-2.0", "MPL-2.0": "MPL-2.0", "MPL-1.1": "MPL-1.1",
}

# Copyright files that are not machine-readable: the licence of the library
# of their source package.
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

# Packages built from a larger source, whose "Files: *" paragraph describes
# the source's programs: the paragraph (its first Files pattern) that holds
# the library's own files. A "license" entry gives the expression where the
# copyright file has no paragraph for the library at all.
LIBRARY_FILES = {
    "libidn2-0": {"files": "*.c"},
    "libkeyutils1": {"files": "keyutils.*"},
    "libuuid1": {"files": "libuuid/*"},
    "libblkid1": {"files": "libblkid/*"},
    "libmount1": {"files": "libmount/*"},
    "libsmartcols1": {"files": "libsmartcols/*"},
    "libfdisk1": {"files": "libfdisk/*"},
    # lib/et of e2fsprogs carries the MIT Student Information Processing
    # Board's permission notice; Debian's copyright file has no paragraph for it
    "libcom-err2": {"license": "LicenseRef-MIT-SIPB",
                    "name": "MIT-style licence of the MIT Student Information Processing Board (com_err)"},
    "libss2": {"license": "LicenseRef-MIT-SIPB",
               "name": "MIT-style licence of the MIT Student Information Processing Board (ss)"},
}

# Qt's own files carry "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only" (the
# SPDX line of every Qt header); Debian writes it in these ways.
QT_DEBIAN = {"lgpl-3 or gpl-2", "lgpl-3 or gpl-2-or-3 with kde exception"}
QT_SPDX = "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only"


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
        if m and "/linux-vdso" not in m.group(1):
            libs.append(m.group(1))
    return libs


def needed(path):
    """The libraries (sonames) that the file itself names: DT_NEEDED."""
    out = run(["readelf", "-d", "-W", path])
    if out.returncode != 0:
        sys.exit(f"readelf {path} failed: {out.stderr.strip()}")
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out.stdout)


def resolved(path):
    """soname => absolute path of what ldd finds for the file."""
    out = run(["ldd", path]).stdout
    return dict(re.findall(r"^\s*(\S+) => (/\S+) \(", out, re.M))


def loaded_name(path):
    """A loaded file as the notices name it: a locale's files with the locale."""
    if path.startswith(LOCALE_FOLDER):
        return os.path.relpath(path, LOCALE_FOLDER)
    return os.path.basename(path)


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def variants(path):
    real = os.path.realpath(path)
    return list(dict.fromkeys([path, real, re.sub(r"^/usr", "", real), re.sub(r"^/usr", "", path),
                               "/usr" + path, "/usr" + real]))


def owners(paths):
    """Debian package of each file, or None (merged /usr taken into account)."""
    candidates = sorted({v for p in paths for v in variants(p)})
    if not candidates:
        return {}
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
    """DEP-5 paragraphs as dicts of field => lines, with the paragraph's own text."""
    result = []
    for block in re.split(r"\n[ \t]*\n", text):
        fields = []
        for line in block.split("\n"):
            if line[:1] in (" ", "\t") and fields:
                fields[-1][1].append(line)
            elif ":" in line and not line.startswith("#"):
                name, _, value = line.partition(":")
                fields.append([name.strip().lower(), [value.strip()]])
        if fields:
            para = {name: lines for name, lines in fields}
            para["_text"] = block.strip("\n")
            result.append(para)
    return result


def spdx_term(term):
    term = term.strip().strip(",").strip()
    with_exception = re.match(r"^(\S+)\s+with\s+(.+?)\s+exception$", term, re.I)
    base = with_exception.group(1) if with_exception else term
    spdx = SHORT_TO_SPDX.get(base.lower()) or "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", base).strip("-")
    if with_exception:
        spdx += " WITH LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", with_exception.group(2)) + "-exception"
    return spdx


def spdx_of(expression):
    """SPDX expression of a DEP-5 licence expression, grouped as written.

    In DEP-5 "and" binds tighter than "or", and a comma before either ends a
    group: "A or B, and C" is (A or B) and C. Compound parts are put in
    parentheses, so that the expression reads the same under SPDX's own
    precedence."""
    def group(parts, op):
        parts = [p for p in parts if p]
        if len(parts) == 1:
            return parts[0]
        def top_ops(p):  # operators outside parentheses
            while re.search(r"\([^()]*\)", p):
                p = re.sub(r"\([^()]*\)", "x", p)
            return set(re.findall(r" (AND|OR) ", p))
        return f" {op} ".join(f"({p})" if top_ops(p) - {op} else p for p in parts)

    def plain(text):  # no commas: "or" of "and"s
        alternatives = re.split(r"\s+or\s+", text.strip(), flags=re.I)
        return group([group([spdx_term(t) for t in re.split(r"\s+and\s+", a, flags=re.I)], "AND")
                      for a in alternatives], "OR")

    pieces = re.split(r",\s*(and|or)\s+", expression.strip(), flags=re.I)
    if len(pieces) == 1:
        return plain(pieces[0])
    # the comma level, read left to right: "A, and B, or C" is ((A and B) or C)
    result = plain(pieces[0])
    for op, piece in zip(pieces[1::2], pieces[2::2]):
        result = group([result, plain(piece)], op.upper())
    return result


def name_of(spdx):
    if spdx in SPDX_NAMES:
        return SPDX_NAMES[spdx]
    return re.sub(r"[A-Za-z0-9.+-]+", lambda m: {"OR": "or", "AND": "and", "WITH": "with"}.get(m.group(0))
                  or SPDX_NAMES.get(m.group(0)) or m.group(0).removeprefix("LicenseRef-"), spdx)


def library_licence(package, text, source):
    """(SPDX expression, licence name, upstream address) of the package's library."""
    if package in LIBRARY_FILES and "license" in LIBRARY_FILES[package]:
        entry = LIBRARY_FILES[package]
        return entry["license"], entry["name"], ""
    if not text.startswith("Format:"):
        spdx = FREE_FORM_SOURCES.get(source, "NOASSERTION")
        return spdx, name_of(spdx), ""
    paras = paragraphs(text)
    header = paras[0]
    upstream = next((w for w in " ".join(header.get("source", [""])).split() if re.match(r"https?://", w)), "")
    files = [p for p in paras[1:] if "files" in p and "license" in p]
    if package in LIBRARY_FILES:
        pattern = LIBRARY_FILES[package]["files"]
        chosen = next((p for p in files if pattern in " ".join(p["files"]).split()), None)
        if not chosen:
            sys.exit(f"{package}: no paragraph for the library's files {pattern} in its copyright file")
        licence = chosen["license"][0]
    else:
        licence = header.get("license", [""])[0]
        if not licence:
            main = next((p for p in files if p["files"][0].split()[:1] == ["*"]), None)
            main = main or next((p for p in files if not p["files"][0].startswith("debian/")), None)
            licence = main["license"][0] if main else ""
    if not licence:
        return "NOASSERTION", name_of("NOASSERTION"), upstream
    spdx = QT_SPDX if licence.lower() in QT_DEBIAN and source.startswith("qt6-") else spdx_of(licence)
    return spdx, name_of(spdx), upstream


def only_gpl(spdx):
    """True when every choice of the expression includes a GPL (not LGPL) term."""
    alternatives = re.split(r" OR ", spdx.replace("(", "").replace(")", ""))
    return all(re.search(r"(?<![L\w-])GPL-", a) and "exception" not in a for a in alternatives)


def read_copyright(package):
    path = os.path.join(DOC, package, "copyright")
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return path, f.read().replace("\r\n", "\n").strip("\n")
    except OSError:
        sys.exit(f"{package}: no {path}")


def describe(package):
    path, text = read_copyright(package)
    version, homepage, source = package_facts(package)
    spdx, name, upstream = library_licence(package, text, source)
    if only_gpl(spdx) and package not in LIBRARY_FILES:
        # a library under the GPL alone is rare: mostly the "Files: *"
        # paragraph of a larger source; name the library's paragraph above
        sys.exit(f"{package}: labelled {spdx} from its copyright file; check which paragraph holds "
                 "the library's files and add it to LIBRARY_FILES")
    repository = (upstream if "*" not in upstream else "") or homepage or f"https://tracker.debian.org/pkg/{source}"
    return {"name": package, "version": version, "repository": repository, "spdx": spdx,
            "licence": name, "copyright_file": path, "text": text, "source": source}


def full_sections(packages, files_of, loaded_of):
    """One section per distinct copyright text and label."""
    sections = {}
    for package in sorted(packages):
        d = describe(package)
        key = (d["text"], d["spdx"])
        section = sections.setdefault(key, {"name": d["licence"], "spdx": d["spdx"], "text": d["text"],
                                            "components": []})
        section["components"].append({"name": package, "version": d["version"], "repository": d["repository"],
                                      "files": sorted(files_of.get(package, [])),
                                      "loaded": sorted(loaded_of.get(package, []))})
    return sorted(sections.values(), key=lambda s: s["components"][0]["name"])


def compiled_entries(file):
    """The compiled_in.json entries with their notices from their packages' copyright files."""
    with open(file, encoding="utf-8") as f:
        entries = json.load(f)
    out = []
    for entry in entries:
        package = entry["package"]
        version, homepage, source = package_facts(package)
        path, text = read_copyright(package)
        notice = ""
        if "paragraphs" in entry:
            paras = paragraphs(text)
            chosen = []
            for pattern in entry["paragraphs"]:
                para = next((p for p in paras if "files" in p and p["files"][0].split()[:1] == [pattern]), None)
                if not para:
                    sys.exit(f"{package}: no paragraph for {pattern} in {path}")
                chosen.append(para)
            licences = list(dict.fromkeys(p["license"][0] for p in chosen))
            texts = [next((p["_text"] for p in paras if "files" not in p and p.get("license", [""])[0] == name
                           and len(p["license"]) > 1), None) for name in licences]
            if None in texts:
                sys.exit(f"{package}: a licence of {entry['paragraphs']} has no text in {path}")
            notice = "\n\n".join([p["_text"] for p in chosen] + texts)
        out.append({"name": package, "version": version,
                    "repository": entry.get("repository") or homepage or f"https://tracker.debian.org/pkg/{source}",
                    "what": entry["what"], "spdx": entry["license"], "licence": name_of(entry["license"]),
                    "notice": notice, "see": entry.get("see", "")})
    return out


def common_texts(spdx_expressions):
    """The full texts, from /usr/share/common-licenses, of the licences the expressions name."""
    wanted = []
    for spdx in spdx_expressions:
        for ident in re.findall(r"[A-Za-z0-9.+-]+", spdx):
            base = re.sub(r"-(only|or-later)$", "", ident)
            if base in COMMON_TEXTS:
                wanted.append(COMMON_TEXTS[base])
    # the LGPL is a set of permissions on top of the GPL of the same version
    if "LGPL-3" in wanted:
        wanted.append("GPL-3")
    texts = []
    for name in sorted(set(wanted)):
        with open(os.path.join(COMMON_LICENSES, name), encoding="utf-8") as f:
            texts.append({"name": name, "text": f.read().replace("\r\n", "\n").strip("\n")})
    return texts


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    output, rest = args[0], []
    for arg in args[1:]:
        if arg.startswith("@"):
            with open(arg[1:], encoding="utf-8") as f:
                rest += [line for line in f.read().split("\n") if line]
        else:
            rest.append(arg)
    given = {"--compiled": [], "--program": [], "--runtime": [], "--package": []}
    while rest:
        flag, value, rest = rest[0], rest[1] if len(rest) > 1 else None, rest[2:]
        if value is None or flag not in given:
            sys.exit(__doc__)
        given[flag].append(value)

    # the program's own libraries
    linked, files_of = {}, {}
    for program in given["--program"]:
        paths = resolved(program)
        for soname in needed(program):
            if soname not in paths:
                sys.exit(f"{program}: {soname} not found")
        package_of = owners([paths[s] for s in needed(program)])
        for soname in needed(program):
            package = package_of[paths[soname]]
            if not package:
                sys.exit(f"{paths[soname]} (linked by {program}) belongs to no Debian package: its notices are unknown")
            linked[package] = None
            files_of.setdefault(package, set()).add(soname)

    # what is loaded at run time: the files themselves, in full
    runtime, loaded_of = {}, {}
    runtime_files = [f for pattern in given["--runtime"] for f in sorted(glob.glob(pattern)) if os.path.isfile(f)]
    package_of = owners(runtime_files)
    for file in runtime_files:
        package = package_of[file]
        if not package:
            sys.exit(f"{file} (loaded at run time) belongs to no Debian package: its notices are unknown")
        if package not in linked:
            runtime[package] = None
        loaded_of.setdefault(package, set()).add(loaded_name(file))

    # everything else they load, and the package's other dependencies
    system = {}
    loaded = [lib for f in given["--program"] + [f for f in runtime_files if is_elf(f)] for lib in shared_libraries(f)]
    package_of = owners(loaded)
    for lib in loaded:
        if not package_of[lib]:
            sys.exit(f"{lib} belongs to no Debian package: its notices are unknown")
        system[package_of[lib]] = None
    for alternatives in given["--package"]:
        names = [a.strip() for a in alternatives.split("|") if a.strip()]
        installed = [n for n in names if run(["dpkg-query", "-W", n]).returncode == 0]
        if not installed:
            sys.exit(f"none of {alternatives} is installed")
        system[installed[0]] = None
    for package in list(system):
        if package in linked or package in runtime:
            del system[package]

    linked_sections = full_sections(linked, files_of, loaded_of)
    runtime_sections = full_sections(runtime, files_of, loaded_of)
    # a copyright file already given in full above is not repeated
    for section in runtime_sections:
        same = next((s for s in linked_sections if s["text"] == section["text"]), None)
        if same:
            section["same_as"] = same["components"][0]["name"]
            section["text"] = ""
    named = []
    for package in sorted(system):
        d = describe(package)
        named.append({k: d[k] for k in ("name", "version", "spdx", "licence", "copyright_file")})
    compiled = compiled_entries(given["--compiled"][0]) if given["--compiled"] else []
    result = {
        "compiled": compiled,
        "linked": linked_sections,
        "runtime": runtime_sections,
        "system": named,
        "licences": common_texts([s["spdx"] for s in linked_sections + runtime_sections]
                                 + [c["spdx"] for c in compiled]),
    }
    text = json.dumps(result, ensure_ascii=False, indent=1) + "\n"
    if not os.path.exists(output) or open(output, encoding="utf-8").read() != text:
        with open(output, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
