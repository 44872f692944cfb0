# SPDX-License-Identifier: MIT
"""Files past 2 GiB, which a 32-bit build opens and writes only with a 64-bit off_t: an
Out_file of 3 GB is replaced, pelpaint shows the small picture at the start of a 3 GB image
file, and (with PEL_FILES_PAST_2GIB=1, as the cross test sets it: it writes about 4.4 GB)
a count file past 2 GiB is written and read back. The 3 GB files are sparse."""

import os
import shutil
import unittest

import pelgrind_model as model
from program_run import Scratch, run
from robust_support import PELGRIND, show_and_check

THREE_GB = 3 * 10**9
SMALL = ["-2", "-1.25", "12", "9", "2.5"]


def make_sparse(scratch, name, start, size=THREE_GB):
    with open(scratch.file(name), "wb") as f:
        f.write(start)
        f.truncate(size)


class SparseFiles(unittest.TestCase):
    def test_an_out_file_of_3_gb_is_replaced(self):
        with Scratch() as scratch:
            make_sparse(scratch, "out.img", b"2\r\n1\r\n3\r\n0\r\n")
            argv = SMALL + ["out.img"]
            status, out, err = run([PELGRIND, *argv], scratch.path, stdin=b"\n")
            stdout, _, image = model.run(argv)
            self.assertEqual((status, out.decode(), err), (0, stdout, b""))
            self.assertEqual(scratch.read("out.img"), image)
            self.assertEqual(scratch.names(), ["mandtemp.dat", "out.img"])

    def test_pelpaint_shows_the_picture_at_the_start_of_a_3_gb_file(self):
        with Scratch() as scratch:
            _, _, image = model.run(SMALL + ["unused"])
            make_sparse(scratch, "picture.img", image)
            show_and_check(self, scratch, "picture.img", picture=image)


@unittest.skipUnless(os.environ.get("PEL_FILES_PAST_2GIB") == "1",
                     "writes about 4.4 GB: set PEL_FILES_PAST_2GIB=1")
class CountFilePast2GiB(unittest.TestCase):
    def test_a_count_file_past_2_gib(self):
        # Every pel has the same one-digit count: three bytes a pel, 2.16 GB of counts.
        argv = ["10", "10", "32767", "22000", "0.001", "far.img"]
        pels = 32767 * 22000
        with Scratch() as scratch:
            if shutil.disk_usage(scratch.path).free < 5 * 10**9:
                self.skipTest("needs 5 GB of free disk")
            status, out, err = run([PELGRIND, *argv], scratch.path, stdin=b"\n",
                                   stdout=os.devnull)
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(os.path.getsize(scratch.file("mandtemp.dat")), 3 * pels)
            with open(scratch.file("mandtemp.dat"), "rb") as f:
                count = f.read(3)
                self.assertRegex(count, rb"^[0-9]\r\n$")
                f.seek(-30, os.SEEK_END)
                self.assertEqual(f.read(), count * 10)
            head = b"32767\r\n22000\r\n"
            self.assertEqual(os.path.getsize(scratch.file("far.img")), len(head) + 3 * pels)
            with open(scratch.file("far.img"), "rb") as f:
                start = f.read(len(head) + 3)
                self.assertEqual(start[: len(head)], head)
                record = start[len(head):]
                self.assertRegex(record, rb"^[0-3]\r\n$")
                f.seek(-30, os.SEEK_END)
                self.assertEqual(f.read(), record * 10)


if __name__ == "__main__":
    unittest.main()
