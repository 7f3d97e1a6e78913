#!/usr/bin/env python3
"""Licence expressions of Debian copyright files become SPDX expressions that
read the same, and a package's library gets the licence of its own files."""
import os
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import native_notices  # noqa: E402


class Expressions(unittest.TestCase):
    def test_grouping_as_written(self):
        cases = [
            ("Expat", "MIT"),
            ("LGPL-3+ or GPL-2+", "LGPL-3.0-or-later OR GPL-2.0-or-later"),
            # "and" binds tighter than "or" in both notations
            ("GPL-2+ or BSD-3-clause and Expat", "GPL-2.0-or-later OR (BSD-3-Clause AND MIT)"),
            # a comma ends a group: without parentheses SPDX would read
            # GPL-2+ or (AFL-2.1 and Expat and ...)
            ("GPL-2+ or AFL-2.1, and Expat and Tcl-BSDish",
             "(GPL-2.0-or-later OR AFL-2.1) AND MIT AND LicenseRef-Tcl-BSDish"),
            ("LGPL-2.1+ and BSD-3-clause, or GPL-2+", "(LGPL-2.1-or-later AND BSD-3-Clause) OR GPL-2.0-or-later"),
            ("GPL-3+ with GCC-Runtime-3.1 exception", "GPL-3.0-or-later WITH LicenseRef-GCC-Runtime-3.1-exception"),
        ]
        for debian, spdx in cases:
            with self.subTest(debian):
                self.assertEqual(native_notices.spdx_of(debian), spdx)

    def test_only_gpl(self):
        for spdx, expected in [("GPL-2.0-only", True), ("GPL-2.0-or-later OR AFL-2.1", False),
                               ("LGPL-2.1-or-later", False), ("(GPL-2.0-or-later OR AFL-2.1) AND MIT", False),
                               ("GPL-3.0-or-later WITH GCC-exception-3.1", False)]:
            with self.subTest(spdx):
                self.assertEqual(native_notices.only_gpl(spdx), expected)


# A package built from a larger source: "Files: *" is the programs' licence.
FIXTURE = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Source: https://example.org/src

Files: *
Copyright: 2020 Someone
License: GPL-3+

Files: *.c *.h
Copyright: 2020 Someone
License: LGPL-3+ or GPL-2+

Files: debian/*
Copyright: 2020 Packager
License: GPL-3+
"""


class LibraryLicence(unittest.TestCase):
    def test_paragraph_of_the_library_files(self):
        spdx, name, upstream = native_notices.library_licence("libidn2-0", FIXTURE, "libidn2")
        self.assertEqual(spdx, "LGPL-3.0-or-later OR GPL-2.0-or-later")
        self.assertEqual(upstream, "https://example.org/src")

    def test_qt_keeps_its_gpl3_option(self):
        text = FIXTURE.replace("License: GPL-3+\n\nFiles: *.c", "License: LGPL-3 or GPL-2\n\nFiles: *.c")
        self.assertEqual(native_notices.library_licence("libqt6foo6", text, "qt6-foo")[0],
                         "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only")

    def test_a_gpl_label_from_files_star_needs_a_named_paragraph(self):
        with tempfile.TemporaryDirectory() as doc:
            os.makedirs(os.path.join(doc, "libfoo1"))
            with open(os.path.join(doc, "libfoo1", "copyright"), "w") as f:
                f.write(FIXTURE)
            with mock.patch.object(native_notices, "DOC", doc), \
                 mock.patch.object(native_notices, "package_facts", return_value=("1.0", "", "foo")):
                with self.assertRaises(SystemExit) as stop:
                    native_notices.describe("libfoo1")
        self.assertIn("LIBRARY_FILES", str(stop.exception.code))


if __name__ == "__main__":
    unittest.main()
