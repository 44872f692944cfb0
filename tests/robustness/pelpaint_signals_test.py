# SPDX-License-Identifier: MIT
"""pelpaint's terminal display and signals: while it draws (its image file a FIFO that the
test holds open part way) and at either key wait, SIGINT, SIGTERM, SIGHUP and SIGQUIT kill it
as they would any program, the alternate screen left, the cursor shown and the terminal's
modes as before; a terminal that goes away ends it too."""

import fcntl
import os
import resource
import signal
import struct
import termios
import unittest

import screen_model
from program_run import Scratch, no_screen_environment
from pty_session import Pty, unusual_modes, wait_until
from robust_support import (ONE_PEL_A_HALF_CELL, PELPAINT, one_pel_a_half_cell_view,
                            wait_for_picture)

ENTER = b"\x1b[?1049h"
LEAVE = b"\x1b[?1049l"
SHOW_CURSOR = b"\x1b[?25h"
HIDE_CURSOR = b"\x1b[?25l"

# A 16 x 16 picture: the first part is in the FIFO from the start, the rest comes later.
FIRST_PART = b"16\r\n16\r\n" + b"1\r\n2\r\n3\r\n" * 40
REST = b"3\r\n" * 136
PICTURE = screen_model.screen(FIRST_PART + REST)


def unread_bytes(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


class ViewerRun:
    """pelpaint on a 16 x 16 picture read from a FIFO; the phase says how far it gets."""

    def __init__(self, test, scratch, phase, ignore=()):
        os.mkfifo(scratch.file("picture.img"))
        # Characters chosen beforehand: no second spent waiting for the terminal's answers.
        env = no_screen_environment(COLORTERM="truecolor", PELPAINT_TERMINAL="blocks")
        self.term = Pty([PELPAINT, "picture.img"], scratch.path, ignore=ignore,
                        modes=unusual_modes(), env=env, **ONE_PEL_A_HALF_CELL)
        test.addCleanup(self.term.close)
        # Opened for reading and writing, the FIFO never blocks the test.
        self.fifo = os.open(scratch.file("picture.img"), os.O_RDWR)
        test.addCleanup(self.close_fifo)
        os.write(self.fifo, FIRST_PART)
        self.term.expect(ENTER)
        self.term.wait_changed()
        if phase == "drawing":
            # It has taken all there is and waits for the rest of the pels.
            if not wait_until(lambda: unread_bytes(self.fifo) == 0):
                raise AssertionError("pelpaint never read the first part of the picture")
            return
        os.write(self.fifo, REST)
        self.close_fifo()
        # The whole picture shows once the first key wait has begun.
        view = one_pel_a_half_cell_view(self.term)
        wait_for_picture(view, PICTURE, 0)
        if phase == "second wait":
            self.term.send(b" ")
            wait_for_picture(view, PICTURE, 1)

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


CRASH_SIGNALS = (signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT)


def no_core_files():
    """The crashes the tests cause leave no core file behind (the limit is inherited)."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))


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
                    run.term.expect(LEAVE)
                    run.check_handed_back(self)


class Crashes(unittest.TestCase):
    def test_a_crash_hands_the_terminal_back(self):
        # Whatever the fault, the screen and modes come back before the program goes down.
        no_core_files()
        for phase in ("drawing", "first wait"):
            for signo in CRASH_SIGNALS:
                with self.subTest(phase=phase, signal=signo.name), Scratch() as scratch:
                    run = ViewerRun(self, scratch, phase)
                    run.term.proc.send_signal(signo)
                    self.assertEqual(run.term.wait(), -signo)
                    run.term.expect(LEAVE)
                    run.check_handed_back(self)


class HeldOutput(unittest.TestCase):
    def test_sigterm_while_the_terminal_takes_no_output(self):
        # Ctrl-S has held the terminal's output; handing the screen back must not hang.
        with Scratch() as scratch:
            run = ViewerRun(self, scratch, "first wait")
            run.term.send(b"\x13")
            run.term.proc.send_signal(signal.SIGTERM)
            self.assertEqual(run.term.wait(), -signal.SIGTERM)
            run.term.send(b"\x11")
            run.term.expect(LEAVE)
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
                    status = run.term.wait()
                    # Ignored, the hang-up reads as the end of input, which ends each wait.
                    self.assertEqual(status, 0 if ignored else -signal.SIGHUP)


if __name__ == "__main__":
    unittest.main()
