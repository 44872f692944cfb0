# SPDX-License-Identifier: MIT
"""Every source and script of the tree names its licence in an SPDX line near its top: C++
sources and headers, CMake files, shell and Python scripts (also those known only by their
#! line), Makefiles."""
import unittest

import source_tree

TAG = b"SPDX-License-Identifier: MIT"
NEAR_TOP = 3  # lines: room for a #! line and an encoding or mode line before it
SUFFIXES = (".cpp", ".cc", ".h", ".hpp", ".cmake", ".sh", ".py")
NAMES = ("CMakeLists.txt", "Makefile")


def is_source(path):
    name = path.rsplit("/", 1)[-1]
    if name.endswith(SUFFIXES) or name in NAMES:
        return True
    with open(source_tree.ROOT / path, "rb") as f:
        return f.read(2) == b"#!"


def names_licence(path):
    with open(source_tree.ROOT / path, "rb") as f:
        head = [f.readline() for _ in range(NEAR_TOP)]
    return any(TAG in line for line in head)


class LicenceLines(unittest.TestCase):
    def test_every_source_and_script_names_the_licence(self):
        sources = [p for p in source_tree.files() if is_source(p)]
        # The tree's own Makefile, build files and sources are among them.
        for known in ("Makefile", "CMakeLists.txt", "grind/main.cpp", "scripts/install-deps.sh",
                      "debian/rules"):
            self.assertIn(known, sources)
        missing = [p for p in sources if not names_licence(p)]
        if missing:
            self.fail("no '%s' in the first %d lines of:\n  %s"
                      % (TAG.decode(), NEAR_TOP, "\n  ".join(missing)))


if __name__ == "__main__":
    unittest.main()
