# SPDX-License-Identifier: MIT
"""Every man page in docs/ passes mandoc's lint without a warning and groff's with every
warning on, and dates itself in the YYYY-MM-DD form."""
import re
import shlex
import shutil
import subprocess
import unittest

import source_tree

PAGES = sorted((source_tree.ROOT / "docs").glob("*.1"))


class ManPages(unittest.TestCase):
    def setUp(self):
        missing = [t for t in ("mandoc", "groff") if shutil.which(t) is None]
        if missing:
            self.fail("missing %s (scripts/install-deps.sh test installs them)" % " ".join(missing))

    def test_there_are_pages(self):
        self.assertIn("pelgrind.1", [p.name for p in PAGES])
        self.assertIn("pelpaint.1", [p.name for p in PAGES])

    def test_mandoc_finds_no_warning(self):
        for page in PAGES:
            with self.subTest(page=page.name):
                lint = subprocess.run(["mandoc", "-Tlint", "-W", "warning", str(page)],
                                      capture_output=True, text=True)
                self.assertEqual((lint.returncode, lint.stdout + lint.stderr), (0, ""))

    def test_groff_finds_no_warning(self):
        for page in PAGES:
            with self.subTest(page=page.name):
                lint = subprocess.run(["groff", "-man", "-ww", "-z", str(page)],
                                      capture_output=True, text=True)
                self.assertEqual((lint.returncode, lint.stdout + lint.stderr), (0, ""))

    def test_date_is_year_month_day(self):
        for page in PAGES:
            with self.subTest(page=page.name):
                th = [l for l in page.read_text().splitlines() if l.startswith(".TH ")]
                self.assertEqual(len(th), 1)
                self.assertRegex(shlex.split(th[0][4:])[2], r"^\d{4}-\d{2}-\d{2}$")


if __name__ == "__main__":
    unittest.main()
