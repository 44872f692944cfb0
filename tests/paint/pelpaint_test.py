"""pelpaint without a screen to show: the failure paths' exact messages and exit statuses,
and runs whose key waits read standard input (a pipe or a file; its end counts as a key)."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paint_model as model  # noqa: E402
from pel_run import program, scratch  # noqa: E402

PELPAINT = program("pelpaint")
NO_SCREEN = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}

USAGE = (b"INVALID ARGUMENT COUNT of 0 . . . . . .\n"
         b"Use :   pelpaint  mandelbrot_image_file_name   \n")


def run(args, folder, stdin=b"", timeout=60):
    return subprocess.run([PELPAINT, *args], cwd=folder, input=stdin, capture_output=True,
                          env=NO_SCREEN, timeout=timeout)


def left_over_input(args, folder, typed):
    """What a script's later commands still read after pelpaint took its keys."""
    script = 'p="$1"; shift; "$p" "$@" >/dev/null; echo "status $?"; cat'
    result = subprocess.run(["sh", "-c", script, "sh", PELPAINT, *args], cwd=folder, input=typed,
                            capture_output=True, env=NO_SCREEN, timeout=60)
    return result.stdout


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


class Failures(unittest.TestCase):
    def test_no_argument(self):
        with scratch() as folder:
            result = run([], folder, stdin=b"ab")
            self.assertEqual(result.stdout, USAGE)
            self.assertEqual(result.stderr, b"")
            self.assertEqual(result.returncode, 1)

    def test_files_that_cannot_be_opened(self):
        with scratch() as folder:
            os.mkdir(os.path.join(folder, "a folder"))
            for name in ["missing.img", "a folder", "no/such/dir/x.img", " lead and trail "]:
                with self.subTest(name):
                    result = run([name, "ignored"], folder)
                    self.assertEqual(result.stdout,
                                     b"Open ERROR on input file  : " + name.encode() + b" \n")
                    self.assertEqual(result.returncode, 1)

    def test_sizes_outside_sixteen_bits(self):
        cases = [b"32768\n10\n", b"10\r\n-32769\r\n", b"999999999999999999999999999999\n1\n",
                 b"-99999999999999999999\n1\n"]
        with scratch() as folder:
            for data in cases:
                with self.subTest(data):
                    write(folder, "bad.img", data + b"1\n2\n")
                    result = run(["bad.img"], folder)
                    self.assertEqual(result.stdout, b"Invalid image size in file : bad.img \n")
                    self.assertEqual(result.returncode, 1)
                    # Nothing was waited for: the keys stay for whoever reads next.
                    self.assertEqual(left_over_input(["bad.img"], folder, b"xy"), b"status 1\nxy")


class Runs(unittest.TestCase):
    images = [
        ("two_by_one_example", b"2\r\n1\r\n3\r\n0\r\n"),
        ("empty_file", b""),
        ("sizes_at_the_limits", b"32767\n-32768\n"),
        ("huge_size_short_data", b"32767\n32767\n1\n2\n3\n"),
        ("larger_than_the_screen", model.image_file(330, 210, lambda x, y: (x + y) % 4)),
        ("junk_records", b"3\n2\nabc\n\n 7x\n-1\n255\n\x1a2\n"),
        ("first_usage_example_sized", model.image_file(320, 200, model.quadrants)),
    ]

    def test_each_image_takes_exactly_two_keys_and_prints_nothing(self):
        with scratch() as folder:
            for name, data in self.images:
                with self.subTest(name):
                    write(folder, "image.img", data)
                    result = run(["image.img", "extra", "args"], folder, stdin=b"ab")
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (0, b"", b""))
                    self.assertEqual(left_over_input(["image.img"], folder, b"abc\n"),
                                     b"status 0\nc\n")

    def test_end_of_input_counts_as_a_key(self):
        with scratch() as folder:
            write(folder, "image.img", b"2\r\n1\r\n3\r\n0\r\n")
            for typed in (b"", b"a"):
                with self.subTest(typed):
                    result = run(["image.img"], folder, stdin=typed)
                    self.assertEqual((result.returncode, result.stdout), (0, b""))

    def test_no_reads_after_the_last_row_on_the_screen(self):
        # A pipe that never closes after the 200 rows that land on the screen: the picture
        # is whole once they are drawn, and both keys are taken without waiting for more.
        rows = b"".join(b"%d\r\n" % ((x + y) % 4) for y in range(200) for x in range(330))
        with scratch() as folder:
            fifo = os.path.join(folder, "image.fifo")
            os.mkfifo(fifo)
            proc = subprocess.Popen([PELPAINT, "image.fifo"], cwd=folder, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=NO_SCREEN)
            writer = os.open(fifo, os.O_WRONLY)
            try:
                os.write(writer, b"330\r\n250\r\n")
                with os.fdopen(os.dup(writer), "wb") as data:
                    data.write(rows)
                out, err = proc.communicate(b"ab", timeout=120)
                self.assertEqual((proc.returncode, out, err), (0, b"", b""))
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.communicate()
                os.close(writer)


if __name__ == "__main__":
    unittest.main()
