# SPDX-License-Identifier: MIT
"""One version everywhere: the build's (CMake's project VERSION), the Debian changelog's
newest entry (its upstream part, before the Debian revision) and every man page's .TH
line ("NAME VERSION" as its fourth field)."""
import re
import shlex
import unittest

import source_tree

ROOT = source_tree.ROOT


def build_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    found = re.search(r"^project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)\b", text, re.M)
    return found.group(1) if found else None


def changelog_version():
    first = (ROOT / "debian/changelog").read_text().splitlines()[0]
    found = re.match(r"^\S+ \(([^)]+)\) ", first)
    if not found:
        return None
    full = found.group(1)
    return full.rsplit("-", 1)[0] if "-" in full else full


def man_page_versions():
    """{page file name: (.TH fields)}"""
    pages = {}
    for page in sorted((ROOT / "docs").glob("*.1")):
        for line in page.read_text().splitlines():
            if line.startswith(".TH "):
                pages[page.name] = shlex.split(line[4:])
                break
        else:
            pages[page.name] = []
    return pages


class Version(unittest.TestCase):
    def test_build_changelog_and_man_pages_agree(self):
        version = build_version()
        self.assertRegex(version or "", r"^\d+\.\d+\.\d+$", "CMake's project VERSION")
        self.assertEqual(changelog_version(), version, "debian/changelog's newest entry")
        pages = man_page_versions()
        self.assertIn("pelgrind.1", pages)
        self.assertIn("pelpaint.1", pages)
        for name, fields in pages.items():
            with self.subTest(page=name):
                program = name[:-2]
                self.assertGreaterEqual(len(fields), 4, ".TH needs title, section, date, source")
                self.assertEqual(fields[0], program.upper())
                self.assertEqual(fields[1], "1")
                self.assertEqual(fields[3], "%s %s" % (program, version))


if __name__ == "__main__":
    unittest.main()
