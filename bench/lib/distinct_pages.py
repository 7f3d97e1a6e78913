#!/usr/bin/env python3
"""Resident memory of a set of processes, each physical page counted once.

    distinct_pages.py PID...        total KiB, then "KiB PID NAME" per process

Reads /proc/PID/pagemap (page frame numbers need root, or CAP_SYS_ADMIN), so
a library page that several processes map counts once, and pages that other
programs on the machine share with ours do not move the figure as PSS does.
A process's own figure counts the pages it maps that no earlier-listed
process of the set has mapped, so the lines add up to the total.
"""
import struct
import sys
from array import array

PAGE = 4096
PRESENT = 1 << 63
PFN_MASK = (1 << 55) - 1


def resident_ranges(pid):
    """(start, end) of every mapping with resident pages, from smaps."""
    ranges, current = [], None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                start, end = (int(x, 16) for x in head.split("-"))
                current = (start, end)
            elif head == "Rss:" and current and int(line.split()[1]) > 0:
                ranges.append(current)
    return ranges


def frames(pid):
    found = set()
    with open(f"/proc/{pid}/pagemap", "rb", buffering=0) as pagemap:
        for start, end in resident_ranges(pid):
            pagemap.seek(start // PAGE * 8)
            data = pagemap.read((end - start) // PAGE * 8)
            entries = array("Q")
            entries.frombytes(data[: len(data) // 8 * 8])
            for e in entries:
                if e & PRESENT:
                    found.add(e & PFN_MASK)
    return found


def name_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            # the engine's helpers rewrite theirs as one text with spaces
            args = f.read().replace(b"\0", b" ").decode(errors="replace").split()
        kind = next((a for a in args if a.startswith("--type=")), "")
        return (args[0].rsplit("/", 1)[-1] + (" " + kind if kind else "")).strip()
    except OSError:
        return "?"


def main():
    seen, lines = set(), []
    for pid in sys.argv[1:]:
        try:
            mine = frames(pid)
        except (OSError, ValueError):
            continue  # ended meanwhile
        if mine and not any(mine - {0}):
            sys.exit("page frame numbers are hidden: run as root")
        new = mine - seen
        seen |= mine
        lines.append(f"{len(new) * PAGE // 1024} {pid} {name_of(pid)}")
    print(len(seen) * PAGE // 1024)
    print("\n".join(lines))


main()
