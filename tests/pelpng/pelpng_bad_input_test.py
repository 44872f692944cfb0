# SPDX-License-Identifier: MIT
"""pelpng on bad input and failing output: every failure names the file and the reason,
ends with status 1, and leaves the PNG file that was there byte for byte as it was, with no
temporary file beside it: a missing or unreadable image file, a folder, sizes outside 1 to
32767, a folder that does not exist, a full device, a full file system, the file-size limit,
the image file itself as PNG_FILE, and a signal while the picture is written."""
import os
import random
import signal
import subprocess
import unittest

from png_file import Paletted
from program_run import Scratch, program, run, small_file_system, unprivileged_user
from pty_session import PATIENCE, wait_until
from record_model import image_file, records

PELPNG = program("pelpng")
OLD = b"\x89PNG an old picture"
EXAMPLE = b"2\r\n1\r\n3\r\n0\r\n"
# Noise compresses little: its PNG file is about 90 KB.
random.seed(3)
NOISE = image_file(600, 600, lambda x, y: random.randrange(4))


def temporary_files(folder):
    return [n for n in os.listdir(folder) if n.startswith(".")]


class Failures(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.__exit__)
        self.scratch.write("out.png", OLD)

    def expect_failure(self, argv, message, **options):
        r = run([PELPNG, *argv], cwd=self.scratch.path, **options)
        self.assertEqual((r.status, r.stdout, r.stderr.decode()), (1, b"", message))
        self.assertEqual(self.scratch.read("out.png"), OLD)
        self.assertEqual(temporary_files(self.scratch.path), [])

    def test_image_files_that_cannot_be_read(self):
        os.mkdir(self.scratch.file("folder"))
        self.expect_failure(["missing.img", "out.png"],
                            "pelpng: cannot read missing.img: No such file or directory\n")
        self.expect_failure(["folder", "out.png"], "pelpng: cannot read folder: Is a directory\n")
        self.scratch.write("locked.img", EXAMPLE, mode=0o000)
        if unprivileged_user() is not None or os.geteuid() != 0:
            self.expect_failure(["locked.img", "out.png"],
                                "pelpng: cannot read locked.img: Permission denied\n",
                                as_user=True)

    def test_sizes_outside_1_to_32767(self):
        for values, shown in [([40000, 2], "40000 x 2"), ([2, -1], "2 x -1"), ([0, 5], "0 x 5"),
                              ([5, 32768], "5 x 32768"), ([], "0 x 0"),
                              ([99999999999999999999, 1], "9223372036854775807 x 1")]:
            with self.subTest(shown):
                self.scratch.write("in.img", records(values))
                self.expect_failure(["in.img", "out.png"], "pelpng: in.img: the picture is %s "
                                    "pels; each side must be 1 to 32767\n" % shown)

    def test_png_files_that_cannot_be_written(self):
        self.scratch.write("in.img", NOISE)
        self.expect_failure(["in.img", "no/such/folder.png"],
                            "pelpng: cannot write no/such/folder.png: No such file or directory\n")
        self.expect_failure(["in.img", "/dev/full"],
                            "pelpng: cannot write /dev/full: No space left on device\n")
        self.expect_failure(["in.img", "out.png"], "pelpng: cannot write out.png: File too large\n",
                            file_size_limit=20000)
        self.expect_failure(["in.img", "in.img"],
                            "pelpng: in.img is the image file being read; it is not replaced\n")
        self.assertEqual(self.scratch.read("in.img"), NOISE)

    def test_a_terminal_is_no_place_for_a_png_file(self):
        import pty
        leader, follower = pty.openpty()
        self.addCleanup(os.close, leader)
        self.scratch.write("in.img", EXAMPLE)
        proc = subprocess.run([PELPNG, "in.img", "-"], cwd=self.scratch.path, stdout=follower,
                              stderr=subprocess.PIPE, timeout=PATIENCE)
        os.close(follower)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr, b"pelpng: standard output is a terminal; name a PNG_FILE "
                                      b"or redirect the output\n")

    def test_a_signal_while_writing_leaves_the_old_file(self):
        fifo = self.scratch.file("in.fifo")
        os.mkfifo(fifo)
        for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signo.name):
                proc = subprocess.Popen([PELPNG, "in.fifo", "out.png"], cwd=self.scratch.path,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                writer = os.open(fifo, os.O_WRONLY)  # waits for pelpng to open it
                try:
                    os.write(writer, NOISE[:len(NOISE) // 2])
                    # The picture is under way: its temporary file stands beside the old one.
                    self.assertTrue(wait_until(lambda: temporary_files(self.scratch.path)))
                    proc.send_signal(signo)
                    proc.communicate(timeout=PATIENCE)
                finally:
                    os.close(writer)
                self.assertEqual(proc.returncode, -signo)
                self.assertEqual(self.scratch.read("out.png"), OLD)
                self.assertEqual(temporary_files(self.scratch.path), [])


class FullFileSystem(unittest.TestCase):
    def setUp(self):
        self.mount = small_file_system(self)

    def test_the_old_png_survives_a_full_file_system(self):
        out = os.path.join(self.mount, "out.png")
        with Scratch() as scratch:
            scratch.write("in.img", NOISE)
            for old in (OLD, None):
                with self.subTest(old_file=old is not None):
                    if old is not None:
                        with open(out, "wb") as f:
                            f.write(old)
                    r = run([PELPNG, "in.img", out], cwd=scratch.path)
                    self.assertEqual((r.status, r.stderr.decode()),
                                     (1, "pelpng: cannot write %s: No space left on device\n" % out))
                    self.assertEqual(os.listdir(self.mount), ["out.png"] if old else [])
                    if old is not None:
                        with open(out, "rb") as f:
                            self.assertEqual(f.read(), old)
                        os.unlink(out)
            # A picture that fits is written whole.
            r = run([PELPNG, "in.img", "--width", "100", out], cwd=scratch.path)
            self.assertEqual((r.status, r.stderr), (0, b""))
            with open(out, "rb") as f:
                self.assertEqual(Paletted(f.read()).width, 100)
            os.unlink(out)


if __name__ == "__main__":
    unittest.main()
