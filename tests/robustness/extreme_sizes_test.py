# SPDX-License-Identifier: MIT
"""The widest (32767 x 1) and tallest (1 x 32767) pictures: pelgrind computes and writes them
whole, and pelpaint reads every record of them in order, draws the pels that fall on its
320 x 200 screen and drops the rest, drawing nothing outside the screen."""

import unittest

import pelgrind_model as model
from program_run import Scratch, run
from record_model import records, written_lines, written_values
from robust_support import PELGRIND, PELPAINT, show_and_check

PICTURES = {
    # name: arguments; the wide one crosses the set's neck at -0.75, where counts run high
    "wide": ["-0.75", "-1.25", "32767", "1", "2.5", "wide.img"],
    "tall": ["-2", "-1.0", "1", "32767", "2.5", "tall.img"],
}


class ExtremePictures(unittest.TestCase):
    def test_pelgrind_writes_them_whole_and_pelpaint_shows_them(self):
        for name, argv in PICTURES.items():
            with self.subTest(name), Scratch() as scratch:
                status, out, err = run([PELGRIND, *argv], scratch.path, stdin=b"\n")
                stdout, counts, image = model.run(argv)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(out.decode(), stdout)
                self.assertEqual(len(written_lines(scratch.read("mandtemp.dat"))), 32767)
                self.assertEqual(scratch.read("mandtemp.dat"), counts)
                self.assertEqual(written_values(scratch.read(argv[5]))[:2], [int(argv[2]), int(argv[3])])
                self.assertEqual(scratch.read(argv[5]), image)
                if PELPAINT:
                    show_and_check(self, scratch, argv[5])


class OffScreenRecords(unittest.TestCase):
    @unittest.skipUnless(PELPAINT, "pelpaint is not built")
    def test_pelpaint_reads_off_screen_records_in_order(self):
        # Each pel's colour tells which record it came from; the records of pels off the
        # screen would flip pels (bit 7 set: XOR) or colour the wrong ones if they landed.
        shapes = [(32767, 1), (1, 32767), (400, 3), (330, 210), (-5, 3), (3, -5)]
        for xdots, ydots in shapes:
            with self.subTest(xdots=xdots, ydots=ydots), Scratch() as scratch:
                values = [xdots, ydots]
                for y in range(max(ydots, 0)):
                    for x in range(max(xdots, 0)):
                        on_screen = x < 320 and y < 200
                        values.append((x + 3 * y) % 4 if on_screen else 0x80 | (1 + x % 3))
                scratch.write("picture.img", records(values))
                show_and_check(self, scratch, "picture.img")


if __name__ == "__main__":
    unittest.main()
