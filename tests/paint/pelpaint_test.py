# SPDX-License-Identifier: MIT
"""pelpaint without a screen to show: its usage message, and runs whose key waits read
standard input (a pipe or a file; its end counts as a key). Files it cannot open or whose
sizes it refuses are tested with the other bad input, in tests/robustness."""
import os
import subprocess
import unittest

import screen_model
from program_run import Scratch, no_screen_environment, program
from program_run import run as run_program
from pty_session import PATIENCE
from record_model import image_file

PELPAINT = program("pelpaint")
NO_SCREEN = no_screen_environment()

USAGE = (b"INVALID ARGUMENT COUNT of 0 . . . . . .\n"
         b"Use :   pelpaint  mandelbrot_image_file_name   \n")


def run(args, folder, stdin=b""):
    return run_program([PELPAINT, *args], folder, stdin=stdin, env=NO_SCREEN)


def left_over_input(args, folder, typed):
    """What a script's later commands still read after pelpaint took its keys."""
    script = 'p="$1"; shift; "$p" "$@" >/dev/null; echo "status $?"; cat'
    result = subprocess.run(["sh", "-c", script, "sh", PELPAINT, *args], cwd=folder, input=typed,
                            capture_output=True, env=NO_SCREEN, timeout=PATIENCE)
    return result.stdout


class Failures(unittest.TestCase):
    def test_no_argument(self):
        with Scratch() as scratch:
            result = run([], scratch.path, stdin=b"ab")
            self.assertEqual(result.stdout, USAGE)
            self.assertEqual(result.stderr, b"")
            self.assertEqual(result.status, 1)


class Runs(unittest.TestCase):
    images = [
        ("two_by_one_example", b"2\r\n1\r\n3\r\n0\r\n"),
        ("empty_file", b""),
        ("sizes_at_the_limits", b"32767\n-32768\n"),
        ("huge_size_short_data", b"32767\n32767\n1\n2\n3\n"),
        ("larger_than_the_screen", image_file(330, 210, lambda x, y: (x + y) % 4)),
        ("junk_records", b"3\n2\nabc\n\n 7x\n-1\n255\n\x1a2\n"),
        ("first_usage_example_sized", image_file(320, 200, screen_model.quadrants)),
    ]

    def test_each_image_takes_exactly_two_keys_and_prints_nothing(self):
        with Scratch() as scratch:
            for name, data in self.images:
                with self.subTest(name):
                    scratch.write("image.img", data)
                    result = run(["image.img", "extra", "args"], scratch.path, stdin=b"ab")
                    self.assertEqual((result.status, result.stdout, result.stderr),
                                     (0, b"", b""))
                    self.assertEqual(left_over_input(["image.img"], scratch.path, b"abc\n"),
                                     b"status 0\nc\n")

    def test_end_of_input_counts_as_a_key(self):
        with Scratch() as scratch:
            scratch.write("image.img", b"2\r\n1\r\n3\r\n0\r\n")
            for typed in (b"", b"a"):
                with self.subTest(typed):
                    result = run(["image.img"], scratch.path, stdin=typed)
                    self.assertEqual((result.status, result.stdout), (0, b""))

    def test_no_reads_after_the_last_row_on_the_screen(self):
        # A pipe that never closes after the 200 rows that land on the screen: the picture
        # is whole once they are drawn, and both keys are taken without waiting for more.
        rows = b"".join(b"%d\r\n" % ((x + y) % 4) for y in range(200) for x in range(330))
        with Scratch() as scratch:
            folder = scratch.path
            fifo = scratch.file("image.fifo")
            os.mkfifo(fifo)
            proc = subprocess.Popen([PELPAINT, "image.fifo"], cwd=folder, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=NO_SCREEN)
            writer = os.open(fifo, os.O_WRONLY)
            try:
                os.write(writer, b"330\r\n250\r\n")
                with os.fdopen(os.dup(writer), "wb") as data:
                    data.write(rows)
                out, err = proc.communicate(b"ab", timeout=PATIENCE)
                self.assertEqual((proc.returncode, out, err), (0, b"", b""))
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.communicate()
                os.close(writer)


if __name__ == "__main__":
    unittest.main()
