# SPDX-License-Identifier: MIT
"""pelpaint on bad input: files that cannot be opened or whose sizes lie outside 16 bits
(the message, exit 1, nothing waited for, on pipes and in a terminal left untouched), and
files that open but hold garbage, shown in a terminal that shows every pel (every record
read by the rules, the screen exactly what those records make of it, exit 0)."""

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


# Records that bend the rules of text: line ends, signs, blanks, values out of range.
IMAGES = {
    "empty file": b"",
    "bare line feeds": b"3\n2\n1\n2\n3\n0\n1\n2\n",
    "carriage returns inside records": b"1\r2\r\n\r1\r\n3\r\r\n",
    "random digits and line ends": b"40\r\n30\r\n" + garbage(7, 20000),
    "colours beyond 0 to 3": b"6\r\n2\r\n4\r\n131\r\n-1\r\n256\r\n99999999999999999999999\r\n"
                             b"-129\r\n" + b"129\r\n" * 6,
    "signs and blanks": b" +3\r\n\t2 lines\r\n-0\r\n+1\r\n 2x\r\n3.5\r\n 0\r\n1e3\r\n",
}

# Bytes that are no text at all, or that end the data early.
BINARY_IMAGES = {
    "NUL bytes": b"3\x002\r\n4\x00\r\n\x00\x00\x00\r\n" + b"\x00" * 500,
    "NUL bytes only": b"\x00" * 1000,
    "random binary": bytes(random.Random(5).randrange(256) for _ in range(20000)),
    "1 MB line without a line end": b"320\r\n200\r\n" + b"3" * (1 << 20),
    "Ctrl-Z early": b"4\r\n3\r\n1\r\n2\r\n\x1a3\r\n3\r\n3\r\n",
    "Ctrl-Z before the sizes": b"\x1a320\r\n200\r\n1\r\n",
}

# Sizes that do not fit the screen, or data shorter than they say.
SIZED_IMAGES = {
    "sizes only": b"12\r\n12\r\n",
    "file ends early": b"20\r\n20\r\n" + b"3\r\n" * 50,
    "sizes beyond the screen": b"321\r\n201\r\n" + b"1\r\n2\r\n3\r\n" * 21561,
    "negative sizes": b"-1\r\n5\r\n3\r\n3\r\n",
    "smallest sizes": b"-32768\r\n-32768\r\n3\r\n",
    "zero by many": b"0\r\n32767\r\n3\r\n3\r\n",
}


# Files pelpaint cannot show: the name, how the folder is set up (a file's bytes, "folder",
# "unreadable" or nothing), the message. Each fails before anything is drawn or waited for.
FAILURES = [
    ("missing.img", None, b"Open ERROR on input file  : missing.img \n"),
    ("a folder", "folder", b"Open ERROR on input file  : a folder \n"),
    ("unreadable.img", "unreadable", b"Open ERROR on input file  : unreadable.img \n"),
    ("", None, b"Open ERROR on input file  :  \n"),
    ("no/such/folder/x.img", None, b"Open ERROR on input file  : no/such/folder/x.img \n"),
    (" lead and trail ", None, b"Open ERROR on input file  :  lead and trail  \n"),
] + [
    ("big.img", data + b"1\r\n2\r\n", b"Invalid image size in file : big.img \n")
    for data in (b"32768\r\n1\r\n", b"1\r\n-32769\r\n", b"10\n-32769\n", b"65539\r\n3\r\n",
                 b"1" * 100 + b"\r\n5\r\n", b"5\r\n" + b"9" * 1000,
                 b"999999999999999999999999999999\n1\n", b"-99999999999999999999\n1\n")
]


def set_up(scratch, name, setup):
    if setup == "folder":
        os.mkdir(scratch.file(name))
    elif setup == "unreadable":
        scratch.write(name, b"4\r\n3\r\n", 0o000)
    elif setup is not None:
        scratch.write(name, setup)


def left_over_input(name, folder, typed):
    """pelpaint in a script with keys on standard input: its status, and what the script's
    later commands still read."""
    script = 'p="$1"; shift; "$p" "$@" >/dev/null; echo "status $?"; cat'
    return run(["sh", "-c", script, "sh", PELPAINT, name, "ignored"], folder, stdin=typed,
               env=no_screen_environment()).stdout


class OpenFailures(unittest.TestCase):
    def test_on_pipes(self):
        # The message on standard output, nothing else, and the keys typed stay for whoever
        # reads next. As root a file without read permission opens: an ordinary user runs it.
        for name, setup, message in FAILURES:
            with self.subTest(name=name, setup=setup), Scratch() as scratch:
                set_up(scratch, name, setup)
                as_user = setup == "unreadable"
                status, out, err = run([PELPAINT, name, "ignored"], scratch.path, stdin=b"xy",
                                       env=no_screen_environment(), as_user=as_user)
                self.assertEqual((status, out, err), (1, message, b""))
                if not as_user:
                    self.assertEqual(left_over_input(name, scratch.path, b"xy"), b"status 1\nxy")

    def test_in_a_terminal_that_is_left_alone(self):
        for name, setup, message in FAILURES:
            if setup == "unreadable":
                continue  # root opens it: shown on pipes as an ordinary user
            with self.subTest(name=name, setup=setup), Scratch() as scratch:
                set_up(scratch, name, setup)
                term = Pty([PELPAINT, name], scratch.path, modes=unusual_modes(),
                           env=no_screen_environment())
                self.addCleanup(term.close)
                self.assertEqual(term.wait(), 1)
                shown = message.replace(b"\n", b"\r\n")
                term.expect(shown)
                self.assertEqual(term.text(), shown)
                self.assertEqual(term.stty(), term.before)


def show_each(test, images):
    for name, data in images.items():
        with test.subTest(name), Scratch() as scratch:
            scratch.write("picture.img", data)
            show_and_check(test, scratch, "picture.img")


class Garbage(unittest.TestCase):
    def test_every_record_read_by_the_rules(self):
        show_each(self, IMAGES)


class BinaryGarbage(unittest.TestCase):
    def test_every_record_read_by_the_rules(self):
        show_each(self, BINARY_IMAGES)


class OddSizes(unittest.TestCase):
    def test_every_record_read_by_the_rules(self):
        show_each(self, SIZED_IMAGES)


class HugeTerminal(unittest.TestCase):
    def test_a_terminal_of_65535_by_65535_cells(self):
        # A terminal may claim any size; a huge one must not make frames without end.
        with Scratch() as scratch:
            scratch.write("picture.img", SIZED_IMAGES["sizes only"])
            term = Pty([PELPAINT, "picture.img"], scratch.path, modes=unusual_modes(),
                       env=no_screen_environment(COLORTERM="truecolor",
                                                 PELPAINT_TERMINAL="blocks"),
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
