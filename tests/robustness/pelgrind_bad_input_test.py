# SPDX-License-Identifier: MIT
"""pelgrind on bad input, one table per kind: every text form of its numeric arguments, sizes
out of range, and places where its two files cannot be made. Each row says what must come
of it: the whole console output, the exit status, and the files left in the folder."""

import os
import unittest

import pelgrind_model as model
from program_run import Scratch, run
from robust_support import PELGRIND

BASE = ["-2", "-1.25", "3", "2", "2.5", "out.img"]

REAL_TEXTS = [
    "", "   ", " \t-1.5", "+0.5", "-", "+", ".", "-.5", "5.", "-0", "1e0", "2E-1", "1e", "1e+",
    "1.5e+1x", "1,5", "0x10", "--1", "+-1", "nan", "NaN", "inf", "-inf", "infinity", "1e400",
    "-1e400", "1e-400", "1e99999999999999999999", "9" * 400, "0." + "0" * 300 + "1",
]
INTEGER_TEXTS = [
    "", " 3", "\t+3", "-3", "3x", "3.9", "0x10", "2e1", "+", "-", "0", "-0", "-32768",
    "32768", "-32769", " -40000x", "99999999999999999999999999", "-99999999999999999999999999",
]


def band_start(stdout):
    return stdout[: stdout.index("Band boundries are : \n")]


class Arguments(unittest.TestCase):
    def check_run(self, argv):
        """The program's whole output and both files are what the rules make of argv."""
        with Scratch() as scratch:
            status, out, err = run([PELGRIND, *argv], scratch.path, stdin=b"\n")
            stdout, counts, image = model.run(argv)
            self.assertEqual(out.decode(), stdout)
            self.assertEqual(err, b"")
            if counts is None:  # refused before any file
                self.assertEqual(status, 1)
                self.assertEqual(scratch.names(), [])
            else:
                self.assertEqual(status, 0)
                self.assertEqual(scratch.read("mandtemp.dat"), counts)
                self.assertEqual(scratch.read(argv[5]), image)

    def test_real_argument_texts(self):
        for position in (0, 1, 4):  # X_real, Y_imag, Range
            for text in REAL_TEXTS:
                with self.subTest(argument=position + 1, text=text[:40]):
                    argv = list(BASE)
                    argv[position] = text
                    self.check_run(argv)

    def test_size_argument_texts(self):
        for position in (2, 3):  # Xdots, Ydots
            for text in INTEGER_TEXTS:
                with self.subTest(argument=position + 1, text=text):
                    argv = list(BASE)
                    argv[position] = text
                    self.check_run(argv)

    def test_sizes_zero_and_negative_together(self):
        for xdots, ydots, rng in [("0", "0", "0"), ("0", "-5", "2.5"), ("-7", "0", "-2.5"),
                                  ("-32768", "-32768", "1"), ("32768", "40000", "1")]:
            with self.subTest(xdots=xdots, ydots=ydots, range=rng):
                self.check_run(["-2", "-1.25", xdots, ydots, rng, "out.img"])

    def test_argument_counts(self):
        for argv in ([], BASE[:1], BASE[:5], BASE + ["extra"], BASE + ["7", "8", "9"]):
            with self.subTest(count=len(argv)):
                self.check_run(argv)


class Files(unittest.TestCase):
    """Rows: (name, set-up, Out_file, run unprivileged, what stdout ends with, exit status,
    the files expected afterwards: name -> bytes, or "model" for the model's contents)."""

    def prepare(self, scratch, setup):
        for kind, name, value in setup:
            path = scratch.file(name)
            if kind == "file":
                scratch.write(name, value[0], value[1])
            elif kind == "folder":
                os.mkdir(path, value)
            elif kind == "symlink":
                os.symlink(value, path)
            elif kind == "hardlink":
                os.link(scratch.file(value), path)

    def test_image_file_places(self):
        old = ("file", "out.img", (b"an older picture that is longer than the new one\r\n", 0o644))
        rows = [
            ("missing folder", [], "missing/out.img", False, "open", {}),
            ("folder", [("folder", "sub", 0o755)], "sub", False, "open", {}),
            ("empty name", [], "", False, "open", {}),
            ("read-only file", [("file", "ro.img", (b"keep\r\n", 0o444))], "ro.img", True,
             "open", {"ro.img": b"keep\r\n"}),
            ("read-only folder", [("folder", "ro", 0o555)], "ro/out.img", True, "open", {}),
            ("count file", [], "mandtemp.dat", False, "open", {}),
            ("count file by path", [], "./mandtemp.dat", False, "open", {}),
            ("count file by absolute path", [], "{folder}/mandtemp.dat", False, "open", {}),
            ("symbolic link to the count file", [("symlink", "link", "mandtemp.dat")], "link",
             False, "open", {}),
            ("hard link to the count file",
             [("file", "mandtemp.dat", (b"old\r\n", 0o644)), ("hardlink", "hard", "mandtemp.dat")],
             "hard", False, "open", {}),
            ("/dev/full", [], "/dev/full", False, "write", {}),
            ("existing file replaced", [old], "out.img", False, None, {"out.img": "model"}),
        ]
        for name, setup, out_file, unprivileged, failure, files in rows:
            with self.subTest(name), Scratch() as scratch:
                self.prepare(scratch, setup)
                out_file = out_file.format(folder=scratch.path)
                argv = ["-2", "-1.25", "4", "3", "2.5", out_file]
                status, out, err = run([PELGRIND, *argv], scratch.path, stdin=b"\n",
                                       as_user=unprivileged)
                stdout, counts, image = model.run(argv)
                if failure == "open":
                    stdout = band_start(stdout) + "Open ERROR on output file  : %s \n" % out_file
                elif failure == "write":
                    stdout += "Write ERROR on output file  : %s \n" % out_file
                self.assertEqual(out.decode(), stdout)
                self.assertEqual(err, b"")
                self.assertEqual(status, 1 if failure else 0)
                # The counts are never harmed, whatever happens to the image file.
                self.assertEqual(scratch.read("mandtemp.dat"), counts)
                for file, content in files.items():
                    self.assertEqual(scratch.read(file), image if content == "model" else content)

    def test_count_file_places(self):
        victim = b"somebody else's file\r\n"
        rows = [
            ("symbolic link to another file",
             [("file", "victim", (victim, 0o644)), ("symlink", "mandtemp.dat", "victim")],
             False),
            ("symbolic link to nowhere", [("symlink", "mandtemp.dat", "created-through-link")],
             False),
            ("symbolic link to /dev/null", [("symlink", "mandtemp.dat", "/dev/null")], False),
            ("folder", [("folder", "mandtemp.dat", 0o755)], False),
            ("read-only count file", [("file", "mandtemp.dat", (b"7\r\n", 0o444))], True),
            ("read-only current folder", [], True),
        ]
        for name, setup, unprivileged in rows:
            with self.subTest(name), Scratch() as scratch:
                self.prepare(scratch, setup)
                before = {n: (os.path.islink(scratch.file(n)),
                              os.readlink(scratch.file(n)) if os.path.islink(scratch.file(n))
                              else None) for n in scratch.names()}
                contents = {n: scratch.read(n) for n in scratch.names()
                            if os.path.isfile(scratch.file(n))}
                if name == "read-only current folder":
                    os.chmod(scratch.path, 0o555)
                status, out, err = run([PELGRIND, *BASE], scratch.path, stdin=b"\n",
                                       as_user=unprivileged)
                os.chmod(scratch.path, 0o777)
                self.assertEqual(out, b"Open ERROR on output file  : mandtemp.dat \n")
                self.assertEqual(err, b"")
                self.assertEqual(status, 1)
                # Nothing was created, followed, truncated or replaced.
                after = {n: (os.path.islink(scratch.file(n)),
                             os.readlink(scratch.file(n)) if os.path.islink(scratch.file(n))
                             else None) for n in scratch.names()}
                self.assertEqual(after, before)
                for n, data in contents.items():
                    self.assertEqual(scratch.read(n), data)


if __name__ == "__main__":
    unittest.main()
