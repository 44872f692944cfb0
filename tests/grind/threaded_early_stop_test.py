"""A key typed early in the scan of a large picture, on a terminal, with lines being computed
ahead on every core: the scan stops after the line in which the key was noticed, and nothing
computed beyond it reaches the screen, the count file or the pel total.

Expected counts come from the model of the iteration in tests/support.
"""
import re
import sys
import unittest

import pelgrind_model
from program_run import Scratch, program
from pty_session import Pty
from record_model import records

XDOTS = 256
YDOTS = 32000  # tall, so that the workers run far ahead of the line being committed
ARGS = ["-2.000", "-1.250", str(XDOTS), str(YDOTS), "2.500", "image.out"]
PROGRESS = re.compile(rb"Processing for line (\d+) is complete\r?\n")


def reference_counts(lines):
    x_real, y_imag, rng = -2.0, -1.25, 2.5
    scan = pelgrind_model.scan_lines(x_real, y_imag, XDOTS, rng / XDOTS, rng / YDOTS, YDOTS)
    return [n for _, line in zip(range(lines), scan) for n in line]


class ThreadedEarlyStop(unittest.TestCase):
    def test_key_during_an_early_line_stops_after_that_line(self):
        with Scratch() as scratch, Pty([program("pelgrind"), *ARGS], scratch.path) as term:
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
    unittest.main(argv=[sys.argv[0]], verbosity=2)
