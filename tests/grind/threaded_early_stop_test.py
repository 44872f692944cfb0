# SPDX-License-Identifier: MIT
"""pelgrind's early stop: a key on the terminal stops the scan after the line in which it
was noticed, and nothing computed beyond it reaches the screen, the count file, the summary
or the image file, also in a tall picture whose lines are computed far ahead on every core.

Expected output and files come from the model in tests/support.
"""
import re
import unittest

import pelgrind_model as model
from program_run import Scratch, program
from pty_session import Pty
from record_model import records

PELGRIND = program("pelgrind")
XDOTS = 256
YDOTS = 32000  # tall, so that the workers run far ahead of the line being committed
ARGS = ["-2.000", "-1.250", str(XDOTS), str(YDOTS), "2.500", "image.out"]
PROGRESS = re.compile(rb"Processing for line (\d+) is complete\r?\n")


def reference_counts(lines):
    x_real, y_imag, rng = -2.0, -1.25, 2.5
    scan = model.scan_lines(x_real, y_imag, XDOTS, rng / XDOTS, rng / YDOTS, YDOTS)
    return [n for _, line in zip(range(lines), scan) for n in line]


class EarlyStop(unittest.TestCase):
    """A key already typed when the scan starts: the test after line 0 finds it, whatever
    the speed of the machine."""

    def test_key_typed_before_the_first_line_ends(self):
        # A small picture, and a tall one whose workers run far ahead of line 0.
        for args, key in ((["-2.000", "-1.250", "64", "40", "2.500", "stop.img"], b"q"),
                          (ARGS, b"\r")):
            with self.subTest(size=args[2] + " x " + args[3], key=key):
                self.check_stop_after_line_0(args, key)

    def check_stop_after_line_0(self, args, key):
        stdout, counts, image = model.run(args, stop_after_line=0)
        summary = stdout[stdout.index("\n\n\n****"):]
        with Scratch() as scratch:
            with Pty([PELGRIND, *args], scratch.path, typed_ahead=key) as term:
                term.expect(b"push <return> to continue :\r\n")
                if key != b"\r":
                    term.send(b"\r")  # a Return that stops the scan also answers the prompt
                term.expect(summary.replace("\n", "\r\n").encode())
                status = term.wait()
                modes_after = term.stty()
            shown = term.text().decode().replace("\r\n", "\n")
            self.assertEqual(status, 0)
            self.assertEqual(modes_after, term.before)
            self.assertIn("Processing for line 0 is complete\n", shown)
            self.assertNotIn("Processing for line 1 ", shown)
            # The stopping key shows at the prompt as if typed there, then the Return.
            self.assertIn(model.PROMPT + key.decode().strip() + "\n", shown)
            self.assertIn("Total Count was actually %d.000000 pels.\n" % int(args[2]), shown)
            self.assertTrue(shown.endswith(summary))
            self.assertEqual(scratch.read("mandtemp.dat"), counts)
            self.assertEqual(counts.count(b"\r\n"), int(args[2]))
            self.assertEqual(scratch.read(args[5]), image)


class ThreadedEarlyStop(unittest.TestCase):
    def test_key_during_an_early_line_stops_after_that_line(self):
        with Scratch() as scratch, Pty([PELGRIND, *ARGS], scratch.path) as term:
            term.expect(b"Processing for line 0 is complete")
            # Return both stops the scan and answers the summary's prompt.
            term.send(b"\r")
            term.expect(b"Band boundries are : ")
            status = term.wait()
            shown = term.text()
            self.assertEqual(status, 0)

            progress = [int(m.group(1)) for m in PROGRESS.finditer(shown)]
            self.assertTrue(progress, shown[-500:])
            last = progress[-1]
            self.assertEqual(progress, list(range(last + 1)), "progress lines 0 to the stop")
            self.assertLess(last, YDOTS // 4, "the key was noticed early in the scan")
            # No progress line after the prompt: the scan really ended there.
            after_prompt = shown[shown.index(b"Otherwise just push <return> to continue :"):]
            self.assertIsNone(PROGRESS.search(after_prompt))

            pels = (last + 1) * XDOTS
            with open(scratch.file("mandtemp.dat"), "rb") as f:
                count_file = f.read()
            self.assertEqual(count_file.count(b"\r\n"), pels, "one record per scanned pel")
            self.assertEqual(count_file, records(reference_counts(last + 1)))

            total = re.search(rb"Total Count was actually ([0-9.]+) pels\.", shown)
            self.assertIsNotNone(total, shown[-2000:])
            self.assertEqual(total.group(1), b"%f" % float(pels))


if __name__ == "__main__":
    unittest.main(verbosity=2)
