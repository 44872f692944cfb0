# SPDX-License-Identifier: MIT
"""pelgrind's keys on a terminal: the terminal's end-of-input character (Ctrl-D) is the end
of input, not a key: it never stops the scan and answers the prompt as Return does, also
when `script` passes the end of its own input on that way; cursor and function keys are
taken whole and drop out of the prompt's line, and one that stops the scan adds nothing."""
import re
import shutil
import subprocess
import unittest

import pelgrind_model
from program_run import Scratch, program
from pty_session import PATIENCE, Pty, unusual_modes

PELGRIND = program("pelgrind")
PROMPT_END = b"Otherwise just push <return> to continue :\r\n"
PROGRESS = re.compile(rb"Processing for line (\d+) is complete\r\n")
SMALL = ["-2", "-1.25", "64", "200", "2.5", "out.img"]
# Tall, so that a key typed after line 0 arrives long before the scan ends.
TALL = ["-2", "-1.25", "256", "32000", "2.5", "out.img"]


def as_shown(text):
    return text.replace("\n", "\r\n").encode()


def progress_lines(shown):
    return [int(m.group(1)) for m in PROGRESS.finditer(shown)]


class EndOfInput(unittest.TestCase):
    def test_ctrl_d_during_the_scan_is_no_key_and_answers_the_prompt(self):
        with Scratch() as scratch, Pty([PELGRIND, *TALL], scratch.path,
                                       modes=unusual_modes()) as term:
            term.expect(b"Processing for line 0 is complete\r\n")
            term.send(b"\x04")
            term.expect(b"Band boundries are : \r\n")
            self.assertEqual(term.wait(), 0)
            shown = term.text()
            self.assertEqual(progress_lines(shown), list(range(32000)))
            self.assertIn(b"Total Count was actually 8192000.000000 pels.\r\n", shown)
            self.assertEqual(term.stty(), term.before)

    def test_ctrl_d_typed_before_the_start_answers_the_prompt(self):
        # Typed while the terminal is still in canonical input, it is the end-of-input mark
        # there, not a character.
        stdout, _, image = pelgrind_model.run(SMALL)
        with Scratch() as scratch, Pty([PELGRIND, *SMALL], scratch.path,
                                       typed_ahead=b"\x04") as term:
            term.expect(as_shown(stdout)[-40:])
            self.assertEqual(term.wait(), 0)
            self.assertEqual(term.text(), as_shown(stdout))
            self.assertEqual(scratch.read("out.img"), image)
            self.assertEqual(term.stty(), term.before)

    @unittest.skipIf(shutil.which("script") is None, "script (util-linux) is not installed")
    def test_under_script_with_no_input_the_whole_scan_runs(self):
        # script passes the end of its input on as the terminal's end-of-input character,
        # whenever it finds it: before the program changes the terminal or after.
        stdout, counts, image = pelgrind_model.run(SMALL)
        command = " ".join([PELGRIND, *SMALL])
        for attempt in range(5):
            with self.subTest(attempt=attempt), Scratch() as scratch:
                r = subprocess.run(["script", "-qec", command, "/dev/null"], cwd=scratch.path,
                                   stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=PATIENCE)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, as_shown(stdout))
                self.assertEqual(scratch.read("mandtemp.dat"), counts)
                self.assertEqual(scratch.read("out.img"), image)


class CursorKeys(unittest.TestCase):
    def test_cursor_and_function_keys_drop_out_of_the_prompts_line(self):
        with Scratch() as scratch, Pty([PELGRIND, "0", "0", "4", "3", "0", "out.img"],
                                       scratch.path, modes=unusual_modes()) as term:
            at = term.expect(PROMPT_END)
            term.wait_changed()
            # up, F5, F1 (application form), Alt+x, then an erase: what the line holds is
            # "a", and only that shows.
            term.send(b"a\x1b[A\x1b[15~\x1bOP\x1bxb\x08\r")
            term.expect(b"Band boundries are : \r\n")
            self.assertEqual(term.wait(), 0)
            self.assertTrue(term.text()[at:].startswith(b"ab\b \b\r\n\r\n\r\n\r\n****"),
                            term.text()[at : at + 40])

    def test_a_cursor_key_that_stops_the_scan_adds_nothing_to_the_line(self):
        with Scratch() as scratch, Pty([PELGRIND, *TALL], scratch.path) as term:
            term.expect(b"Processing for line 0 is complete\r\n")
            term.send(b"\x1b[B")
            at = term.expect(PROMPT_END)
            term.send(b"x\r")
            term.expect(b"Band boundries are : \r\n")
            self.assertEqual(term.wait(), 0)
            shown = term.text()
            self.assertTrue(shown[at:].startswith(b"x\r\n\r\n\r\n\r\n****"), shown[at : at + 40])
            last = progress_lines(shown)[-1]
            self.assertLess(last, 31999, "the key stopped the scan")
            self.assertIn(b"Total Count was actually %d.000000 pels.\r\n" % ((last + 1) * 256),
                          shown)


if __name__ == "__main__":
    unittest.main()
