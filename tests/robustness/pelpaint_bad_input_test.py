"""pelpaint on bad input, in a terminal that shows every pel: files that cannot be opened
(the message, exit 1, the terminal untouched), and files that open but hold garbage (every
record read by the rules, the screen exactly what those records make of it, exit 0)."""

import os
import random
import subprocess
import unittest

from program_run import Scratch, no_screen_environment, run
from pty_session import PATIENCE, Pty, unusual_modes, wait_until
from robust_support import PELPAINT, show_and_check


def garbage(seed, size):
    rng = random.Random(seed)
    return bytes(rng.choice(b"0123456789\r\n\x00 -+\x1b\xff\x80") for _ in range(size))


IMAGES = {
    "empty file": b"",
    "sizes only": b"12\r\n12\r\n",
    "bare line feeds": b"3\n2\n1\n2\n3\n0\n1\n2\n",
    "carriage returns inside records": b"1\r2\r\n\r1\r\n3\r\r\n",
    "NUL bytes": b"3\x002\r\n4\x00\r\n\x00\x00\x00\r\n" + b"\x00" * 500,
    "NUL bytes only": b"\x00" * 1000,
    "random binary": bytes(random.Random(5).randrange(256) for _ in range(20000)),
    "random digits and line ends": b"40\r\n30\r\n" + garbage(7, 20000),
    "1 MB line without a line end": b"320\r\n200\r\n" + b"3" * (1 << 20),
    "Ctrl-Z early": b"4\r\n3\r\n1\r\n2\r\n\x1a3\r\n3\r\n3\r\n",
    "Ctrl-Z before the sizes": b"\x1a320\r\n200\r\n1\r\n",
    "file ends early": b"20\r\n20\r\n" + b"3\r\n" * 50,
    "colours beyond 0 to 3": b"6\r\n2\r\n4\r\n131\r\n-1\r\n256\r\n99999999999999999999999\r\n"
                             b"-129\r\n" + b"129\r\n" * 6,
    "sizes beyond the screen": b"321\r\n201\r\n" + b"1\r\n2\r\n3\r\n" * 21561,
    "negative sizes": b"-1\r\n5\r\n3\r\n3\r\n",
    "smallest sizes": b"-32768\r\n-32768\r\n3\r\n",
    "zero by many": b"0\r\n32767\r\n3\r\n3\r\n",
    "signs and blanks": b" +3\r\n\t2 lines\r\n-0\r\n+1\r\n 2x\r\n3.5\r\n 0\r\n1e3\r\n",
}


class OpenFailures(unittest.TestCase):
    def test_files_that_cannot_be_opened(self):
        rows = [
            # name, set-up, run unprivileged
            ("missing.img", None, False),
            ("a folder", "folder", False),
            ("unreadable.img", "unreadable", True),
            ("", None, False),
            ("no/such/folder/x.img", None, False),
        ]
        for name, setup, unprivileged in rows:
            with self.subTest(name), Scratch() as scratch:
                if setup == "folder":
                    os.mkdir(scratch.file(name))
                elif setup == "unreadable":
                    scratch.write(name, b"4\r\n3\r\n", 0o000)
                status, out, err = run([PELPAINT, name], scratch.path, as_user=unprivileged)
                self.assertEqual(out, b"Open ERROR on input file  : %s \n" % name.encode())
                self.assertEqual((status, err), (1, b""))

    def test_sizes_beyond_sixteen_bits_leave_the_terminal_alone(self):
        for data in (b"32768\r\n1\r\n", b"1\r\n-32769\r\n", b"65539\r\n3\r\n",
                     b"1" * 100 + b"\r\n5\r\n", b"5\r\n" + b"9" * 1000):
            with self.subTest(data[:20]), Scratch() as scratch:
                scratch.write("big.img", data)
                term = Pty([PELPAINT, "big.img"], scratch.path, modes=unusual_modes(),
                           env=no_screen_environment())
                self.addCleanup(term.close)
                self.assertEqual(term.wait(), 1)
                message = b"Invalid image size in file : big.img \r\n"
                term.expect(message)
                self.assertEqual(term.text(), message)
                self.assertEqual(term.stty(), term.before)


class Garbage(unittest.TestCase):
    def test_every_record_read_by_the_rules(self):
        for name, data in IMAGES.items():
            with self.subTest(name), Scratch() as scratch:
                scratch.write("picture.img", data)
                show_and_check(self, scratch, "picture.img")

    def test_a_terminal_of_65535_by_65535_cells(self):
        # A terminal may claim any size; a huge one must not make frames without end.
        with Scratch() as scratch:
            scratch.write("picture.img", IMAGES["sizes only"])
            term = Pty([PELPAINT, "picture.img"], scratch.path, modes=unusual_modes(),
                       env=no_screen_environment(COLORTERM="truecolor"),
                       columns=65535, rows=65535)
            self.addCleanup(term.close)
            term.wait_changed()
            term.send(b"  ")
            self.assertEqual(term.wait(), 0)
            self.assertLess(len(term.text()), 64 << 20)
            self.assertEqual(term.stty(), term.before)


class ClosedDescriptors(unittest.TestCase):
    def test_the_image_file_never_takes_a_closed_standard_descriptor(self):
        for closed in (1, 2):
            with self.subTest(closed=closed), Scratch() as scratch:
                scratch.write("picture.img", b"2\r\n1\r\n3\r\n0\r\n")
                proc = subprocess.Popen([PELPAINT, "picture.img"], cwd=scratch.path,
                                        env=no_screen_environment(), stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=lambda: os.close(closed))
                self.addCleanup(proc.kill)
                picture = os.path.realpath(scratch.file("picture.img"))
                # At its key wait, with the image file open.
                self.assertTrue(wait_until(lambda: picture in open_files(proc.pid).values()))
                self.assertEqual(open_files(proc.pid).get(closed), "/dev/null")
                proc.communicate(b"xy", timeout=PATIENCE)
                self.assertEqual(proc.returncode, 0)


def open_files(pid):
    """Descriptor number -> what it is open on, of a running process."""
    files = {}
    folder = f"/proc/{pid}/fd"
    for name in os.listdir(folder):
        try:
            files[int(name)] = os.readlink(os.path.join(folder, name))
        except OSError:
            pass
    return files


if __name__ == "__main__":
    unittest.main()
