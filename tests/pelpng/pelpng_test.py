# SPDX-License-Identifier: MIT
"""pelpng end to end: the PNG file of small image files decoded (libpng and chunk by
chunk) and compared pel for pel with what the screen model says every record shows, in
both palettes; the reduced picture against a reduction worked out here; the same pels as
pelpaint's own F12 screenshot in a window under Xvfb; standard input and output; the
command line."""
import os
import shutil
import subprocess
import unittest

import screen_model as model
import xvfb_session
from png_file import Paletted, read_png
from program_run import Scratch, program, run
from pty_session import PATIENCE
from record_model import RecordReader, image_file, records

PELPNG = program("pelpng")
PELPAINT = program("pelpaint")
SAMPLE_DOT_PLACES = {(place, place) for _, place in model.SAMPLE_DOTS}


def picture(data):
    """Colour numbers of every pel of an image file, as rows: each record written with the
    screen's write pixel on a cleared pel, 0 once the data has ended."""
    image = RecordReader(data)
    xdots, ydots = image.next_record(), image.next_record()
    rows = []
    for _ in range(ydots):
        row = []
        for _ in range(xdots):
            pel = [[0]]
            model.write_pixel(pel, image.next_record(), 0, 0)
            row.append(pel[0][0])
        rows.append(row)
    return rows


def reduced(rows, width):
    """The reduction to width pels across, worked out pel by pel: the result is as many rows
    as keep the pels' shape (rounded, at least 1); each result pel covers the pels from
    floor(i * w / width) to floor((i + 1) * w / width) across, rows likewise, and takes the
    colour most of them have, the lowest colour of those that tie."""
    h, w = len(rows), len(rows[0])
    height = max(1, (2 * h * width + w) // (2 * w))
    out = []
    for j in range(height):
        line = []
        for i in range(width):
            counts = [0, 0, 0, 0]
            for y in range(j * h // height, (j + 1) * h // height):
                for x in range(i * w // width, (i + 1) * w // width):
                    counts[rows[y][x]] += 1
            line.append(counts.index(max(counts)))
        out.append(line)
    return out


# Each fixture: name, image file bytes.
XOR_AND_BEYOND = records([6, 2, 0, 1, 2, 3, 4, 7, 128, 129, 130, 131, 255, -1])
FIXTURES = [
    ("example", b"2\r\n1\r\n3\r\n0\r\n"),
    ("xor_and_values_beyond_3", XOR_AND_BEYOND),
    ("low_8_bits_of_large_and_negative", records([4, 1, 259, 1000003, -254, 99999999999999999999])),
    ("data_ending_early", image_file(9, 7, lambda x, y: (x + y) % 4)[:60]),
    ("ctrl_z", image_file(5, 4, lambda x, y: 3)[:30] + b"\x1a" + b"2\r\n" * 20),
    ("wide", image_file(700, 3, lambda x, y: (x // 7 + y) % 4)),
    ("tall", image_file(3, 500, lambda x, y: (y // 3 + x) % 4)),
    ("bare_lf_long_lines_and_letters",
     b"7\n3\n" + b"1" * 100 + b"\n2x\n\r\r3\r\n" + b"abc\n" + b" 2\n" * 20),
]


class PngFiles(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.__exit__)

    def convert(self, data, *options, name="out.png"):
        self.scratch.write("in.img", data)
        r = run([PELPNG, *options, "in.img", name], cwd=self.scratch.path)
        self.assertEqual((r.status, r.stdout, r.stderr), (0, b"", b""))
        return self.scratch.read(name)

    def check_png(self, png, rows, palette):
        decoded = Paletted(png)
        self.assertEqual(decoded.bit_depth, 2)
        self.assertEqual(decoded.palette, list(model.PALETTES[palette]))
        self.assertEqual(decoded.phys, (6, 5, 0))  # each pel 1.2 times as tall as wide
        self.assertEqual(decoded.chunk_types[:3], ["IHDR", "PLTE", "pHYs"])
        self.assertEqual((decoded.width, decoded.height), (len(rows[0]), len(rows)))
        self.assertEqual(decoded.rows, rows)
        # What libpng (and so most viewers) makes of it.
        width, height, pixels = read_png(png)
        self.assertEqual(pixels, [[model.PALETTES[palette][n] for n in row] for row in rows])
        if shutil.which("pngcheck"):
            self.scratch.write("check.png", png)
            check = subprocess.run(["pngcheck", self.scratch.file("check.png")],
                                   capture_output=True, timeout=PATIENCE)
            self.assertEqual(check.returncode, 0, check.stdout)

    def test_every_pel_is_what_the_screen_shows_in_both_palettes(self):
        for name, data in FIXTURES:
            for palette in (0, 1):
                with self.subTest(name, palette=palette):
                    options = ["--palette", str(palette)] if palette else []
                    self.check_png(self.convert(data, *options), picture(data), palette)

    def test_a_picture_from_pelgrind(self):
        run([os.environ["PELGRIND"], "-2.000", "-1.250", "320", "200", "2.500", "m.img"],
            cwd=self.scratch.path, stdin=b"\n")
        data = self.scratch.read("m.img")
        rows = picture(data)
        self.assertEqual(len({n for row in rows for n in row}), 4)
        self.check_png(self.convert(data), rows, 0)

    def test_reduced_pictures(self):
        data = image_file(37, 23, lambda x, y: (x * x + 3 * y) // 5 % 4)
        for width in (1, 2, 5, 10, 36):
            with self.subTest(width=width):
                self.check_png(self.convert(data, "--width", str(width)),
                               reduced(picture(data), width), 0)
        # At or above the picture's own width: the whole picture.
        self.check_png(self.convert(data, "--width=37"), picture(data), 0)
        self.check_png(self.convert(data, "--width", "500", "--palette", "1"), picture(data), 1)

    def test_a_picture_of_several_stripes_is_one_valid_stream(self):
        data = image_file(1500, 400, lambda x, y: (x // 3 ^ y // 5) % 4)
        self.check_png(self.convert(data), picture(data), 0)
        self.check_png(self.convert(data, "--width", "600"), reduced(picture(data), 600), 0)

    def test_standard_input_and_output(self):
        data = FIXTURES[1][1]
        self.scratch.write("in.img", data)
        r = run([PELPNG, "-", "-"], cwd=self.scratch.path, stdin=data)
        self.assertEqual((r.status, r.stderr), (0, b""))
        self.check_png(r.stdout, picture(data), 0)
        # A pipe in, a file out; and a file in, a pipe out.
        r = run([PELPNG, "-", "piped.png"], cwd=self.scratch.path, stdin=data)
        self.assertEqual((r.status, r.stderr), (0, b""))
        self.assertEqual(self.scratch.read("piped.png"), self.convert(data))

    def test_a_replaced_file_keeps_its_permissions_and_leaves_no_temporary_file(self):
        self.scratch.write("out.png", b"old", mode=0o640)
        png = self.convert(FIXTURES[0][1])
        self.assertTrue(png.startswith(b"\x89PNG"))
        self.assertEqual(os.stat(self.scratch.file("out.png")).st_mode & 0o777, 0o640)
        self.assertEqual(self.scratch.names(), ["in.img", "out.png"])


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.__exit__)

    def test_help_and_version(self):
        r = run([PELPNG, "--help"], cwd=self.scratch.path)
        self.assertEqual(r.status, 0)
        self.assertTrue(r.stdout.startswith(
            b"Usage: pelpng [--palette 0|1] [--width N] IMAGE_FILE PNG_FILE\n"), r.stdout)
        r = run([PELPNG, "--version"], cwd=self.scratch.path)
        self.assertEqual(r.status, 0)
        self.assertRegex(r.stdout, rb"^pelpng [0-9]+\.[0-9]+\.[0-9]+\n$")

    def test_usage_errors_say_what_is_wrong_and_exit_2(self):
        self.scratch.write("in.img", b"2\r\n1\r\n3\r\n0\r\n")
        for argv, problem in [
                ([], b"expected IMAGE_FILE and PNG_FILE, got 0 names"),
                (["in.img"], b"expected IMAGE_FILE and PNG_FILE, got 1 name"),
                (["--palette", "3", "in.img", "o.png"], b"the palette must be 0 or 1, not '3'"),
                (["--width", "x", "in.img", "o.png"],
                 b"the width must be a whole number from 1 to 32767, not 'x'"),
                (["--colour", "in.img", "o.png"], b"unknown option '--colour'")]:
            with self.subTest(argv=argv):
                r = run([PELPNG, *argv], cwd=self.scratch.path)
                self.assertEqual(r.status, 2)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr, b"pelpng: " + problem + b"\n"
                                 b"Usage: pelpng [--palette 0|1] [--width N] IMAGE_FILE PNG_FILE\n"
                                 b"Try 'pelpng --help' for more information.\n")
                self.assertEqual(self.scratch.names(), ["in.img"])


@unittest.skipUnless(os.environ.get("PELPAINT_WINDOW") and xvfb_session.available(),
                     "needs pelpaint's window and Xvfb")
class SameAsTheScreenshot(unittest.TestCase):
    """pelpaint's F12 screenshot at scale 1 is the 320 x 200 screen: its top left holds the
    picture, which pelpng's file must equal but for the sample dots."""

    def screenshot(self, x, window, scratch, data, palette):
        """F12's screenshot once the whole picture shows in it: a shot taken while the
        picture was still being drawn is taken again."""
        want = [[model.PALETTES[palette][n] for n in row] for row in model.screen(data)]
        shot = None
        taken = sum(name.startswith("pelpaint-") for name in scratch.names())

        def complete():
            nonlocal shot, taken
            taken += 1
            name = "pelpaint-%03d.png" % taken
            x.key(window, "F12")
            self.assertTrue(xvfb_session.poll(lambda: scratch.exists(name)), name)
            shot = read_png(scratch.read(name))
            return shot[2] == want
        self.assertTrue(xvfb_session.poll(complete, every=0.2), "the screenshot never showed it")
        return shot

    def test_pelpng_equals_pelpaints_screenshot_without_the_sample_dots(self):
        # Values beyond 3 and with bit 7 set, also on the sample dots' places.
        data = image_file(40, 25, lambda x, y: (x * 7 + y * 3) % 9 +
                          (128 if x == y or (x + y) % 5 == 0 else 0))
        x = xvfb_session.Xvfb()
        self.addCleanup(x.close)
        with Scratch() as scratch:
            scratch.write("in.img", data)
            proc = subprocess.Popen([PELPAINT, "in.img"], cwd=scratch.path, env=x.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            try:
                window = x.wait_for_window(proc)
                shots = []
                for palette in (0, 1):
                    if palette:
                        x.key(window, "space")
                    shots.append(self.screenshot(x, window, scratch, data, palette))
                x.key(window, "space")
                proc.communicate(timeout=PATIENCE)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.communicate()
            for palette, (width, height, shot) in enumerate(shots):
                with self.subTest(palette=palette):
                    self.assertEqual((width, height), (320, 200))
                    r = run([PELPNG, "--palette", str(palette), "in.img", "out.png"],
                            cwd=scratch.path)
                    self.assertEqual(r.status, 0, r.stderr)
                    _, _, ours = read_png(scratch.read("out.png"))
                    differ = [(c, r) for r in range(25) for c in range(40)
                              if ours[r][c] != shot[r][c]]
                    # The dots differ where bit 7 XORed onto them; nowhere else.
                    self.assertTrue(set(differ) <= SAMPLE_DOT_PLACES, differ)
                    self.assertTrue(differ, "the fixture puts bit 7 on a sample dot")
                    # Beyond the picture the screenshot shows the black background.
                    self.assertTrue(all(p == model.BLACK for row in shot[25:] for p in row))


if __name__ == "__main__":
    unittest.main()
