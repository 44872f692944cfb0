"""pelpaint's terminal display and signals: while it draws (its image file a FIFO that the
test holds open part way) and at either key wait, SIGINT, SIGTERM, SIGHUP and SIGQUIT kill it
as they would any program, the alternate screen left, the cursor shown and the terminal's
modes as before; a terminal that goes away ends it too."""

import os
import signal
import unittest

from robust_support import (ONE_PEL_A_HALF_CELL, PELPAINT, Pty, Scratch, no_screen_environment,
                            unusual_modes, wait_until)

ENTER = b"\x1b[?1049h"
LEAVE = b"\x1b[?1049l"
SHOW_CURSOR = b"\x1b[?25h"
HIDE_CURSOR = b"\x1b[?25l"


class ViewerRun:
    """pelpaint on a 16 x 16 picture read from a FIFO; the phase says how far it gets."""

    def __init__(self, test, scratch, phase, ignore=()):
        os.mkfifo(scratch.file("picture.img"))
        self.term = Pty([PELPAINT, "picture.img"], scratch.path, ignore=ignore,
                        modes=unusual_modes(), env=no_screen_environment(COLORTERM="truecolor"),
                        size=ONE_PEL_A_HALF_CELL)
        test.addCleanup(self.term.close)
        # Opened for reading and writing, the FIFO never blocks the test.
        self.fifo = os.open(scratch.file("picture.img"), os.O_RDWR)
        test.addCleanup(self.close_fifo)
        os.write(self.fifo, b"16\r\n16\r\n" + b"1\r\n2\r\n3\r\n" * 40)  # part of the pels
        self.term.expect(ENTER)
        self.term.wait_changed()
        if phase == "drawing":
            self.wait_blocked("pipe")
            return
        os.write(self.fifo, b"3\r\n" * 136)
        self.close_fifo()
        self.wait_blocked("poll")
        if phase == "second wait":
            at = len(self.term.text())
            self.term.send(b" ")
            # Palette 1's cyan shows once the first wait has taken its key.
            self.term.expect(b"2;0;170;170m", start=at)
            self.wait_blocked("poll")

    def wait_blocked(self, word):
        if not wait_until(lambda: self.term.blocked_in(word)):
            raise AssertionError(f"pelpaint never waited in {word}")

    def close_fifo(self):
        if self.fifo >= 0:
            os.close(self.fifo)
            self.fifo = -1

    def check_handed_back(self, test):
        text = self.term.text()
        last_enter = text.rfind(ENTER)
        test.assertGreaterEqual(last_enter, 0)
        test.assertIn(LEAVE, text[last_enter:])
        test.assertGreater(text.rfind(SHOW_CURSOR), text.rfind(HIDE_CURSOR))
        test.assertEqual(self.term.stty(), self.term.before)


class Signals(unittest.TestCase):
    def test_every_phase_and_signal(self):
        for phase in ("drawing", "first wait", "second wait"):
            for how, signo in (("kill", signal.SIGINT), ("kill", signal.SIGTERM),
                               ("kill", signal.SIGHUP), ("kill", signal.SIGQUIT),
                               (b"\x03", signal.SIGINT)):
                with self.subTest(phase=phase, how=how, signal=signo.name), Scratch() as scratch:
                    run = ViewerRun(self, scratch, phase)
                    if how == "kill":
                        run.term.proc.send_signal(signo)
                    else:
                        run.term.send(how)
                    self.assertEqual(run.term.wait(), -signo)
                    self.assertTrue(wait_until(lambda: LEAVE in run.term.text(), 5))
                    run.check_handed_back(self)

    def test_sigterm_while_the_terminal_takes_no_output(self):
        # Ctrl-S has held the terminal's output; handing the screen back must not hang.
        with Scratch() as scratch:
            run = ViewerRun(self, scratch, "first wait")
            run.term.send(b"\x13")
            run.term.proc.send_signal(signal.SIGTERM)
            self.assertEqual(run.term.wait(timeout=5), -signal.SIGTERM)
            run.term.send(b"\x11")
            self.assertTrue(wait_until(lambda: LEAVE in run.term.text(), 5))
            run.check_handed_back(self)


class ClosedTerminal(unittest.TestCase):
    def test_hang_up_ends_the_program(self):
        for phase in ("drawing", "first wait", "second wait"):
            for ignored in (False, True):
                with self.subTest(phase=phase, sighup_ignored=ignored), Scratch() as scratch:
                    run = ViewerRun(self, scratch, phase,
                                    ignore=(signal.SIGHUP,) if ignored else ())
                    run.term.hang_up()
                    run.close_fifo()  # the rest of the file is then the end of the data
                    status = run.term.wait(timeout=10)
                    # Ignored, the hang-up reads as the end of input, which ends each wait.
                    self.assertEqual(status, 0 if ignored else -signal.SIGHUP)


if __name__ == "__main__":
    unittest.main()
