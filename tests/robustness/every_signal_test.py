# SPDX-License-Identifier: MIT
"""Every signal whose default action ends a program ends pelgrind and pelpaint as SIGTERM
does: the terminal handed back as it was found (modes, main screen, cursor), the hidden
temporary picture removed with the previous picture left as it was, and then the signal's own
default action, so that whoever waits sees the program killed by it. A signal ignored when
the program starts (nohup, `trap '' USR1`) stays ignored."""

import resource
import signal
import unittest

from pelpaint_signals_test import LEAVE, ViewerRun
from program_run import Scratch
from pty_session import Pty, unusual_modes
from robust_support import LONG_SCAN, PELGRIND, PROMPT_END, CountSink, HeldBanding, hidden_files

# The signals whose default action stops, continues or ignores (signal(7)), and SIGKILL,
# which nothing can catch. Every other signal ends a program.
NOT_ENDING = {signal.SIGKILL, signal.SIGSTOP, signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU,
              signal.SIGCONT, signal.SIGCHLD, signal.SIGURG, signal.SIGWINCH}
ENDING = sorted(s for s in signal.valid_signals() if s not in NOT_ENDING)
# Both programs ignore SIGXFSZ on purpose: a write past the file-size limit then fails, and
# is reported as any failed write is.
IGNORED_ON_PURPOSE = {signal.SIGXFSZ}
# Signals to start the programs with ignored.
IGNORED_AT_START = (signal.SIGUSR1, signal.SIGALRM, signal.SIGTERM, signal.SIGRTMIN + 3)

OLD = b"2\r\n1\r\n3\r\n0\r\n"  # the picture an ended run must leave alone


def name(signo):
    if signal.SIGRTMIN <= signo <= signal.SIGRTMAX:
        return f"SIGRTMIN+{signo - signal.SIGRTMIN}"
    return signal.Signals(signo).name


def setUpModule():
    # The signals that dump core leave no core file (the limit is inherited).
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))


class Pelgrind(unittest.TestCase):
    def scanning(self, scratch, ignore=()):
        self.addCleanup(CountSink(scratch).close)
        term = Pty([PELGRIND, *LONG_SCAN, "out.img"], scratch.path, ignore=ignore,
                   modes=unusual_modes())
        self.addCleanup(term.close)
        at = term.expect(b"Processing for line 2 is complete\r\n")
        term.wait_changed()
        return term, at

    def test_every_ending_signal_during_the_scan(self):
        for signo in ENDING:
            if signo in IGNORED_ON_PURPOSE:
                continue
            with self.subTest(signal=name(signo)), Scratch() as scratch:
                term, _ = self.scanning(scratch)
                term.proc.send_signal(signo)
                self.assertEqual(term.wait(), -signo)
                self.assertEqual(term.stty(), term.before)
                self.assertEqual(scratch.names(), ["mandtemp.dat"])

    def test_every_ending_signal_during_the_banding(self):
        for signo in ENDING:
            if signo in IGNORED_ON_PURPOSE:
                continue
            with self.subTest(signal=name(signo)), Scratch() as scratch:
                scratch.write("out.img", OLD, 0o644)
                banding = HeldBanding(self, scratch)
                banding.term.proc.send_signal(signo)
                self.assertEqual(banding.term.wait(), -signo)
                self.assertEqual(scratch.read("out.img"), OLD)
                self.assertEqual(hidden_files(scratch.path), [])

    def test_a_cpu_time_limit_ends_the_scan(self):
        # The kernel's own SIGXCPU, once the scan has used its second (`ulimit -St 1`).
        with Scratch() as scratch:
            self.addCleanup(CountSink(scratch).close)
            line = " ".join([PELGRIND, *LONG_SCAN, "out.img"])
            term = Pty(["sh", "-c", f"ulimit -St 1; exec {line}"], scratch.path,
                       modes=unusual_modes())
            self.addCleanup(term.close)
            self.assertEqual(term.wait(), -signal.SIGXCPU)
            self.assertEqual(term.stty(), term.before)
            self.assertEqual(scratch.names(), ["mandtemp.dat"])

    def test_signals_ignored_at_the_start_stay_ignored(self):
        for signo in (*IGNORED_AT_START, *IGNORED_ON_PURPOSE):
            with self.subTest(signal=name(signo), phase="scan"), Scratch() as scratch:
                term, at = self.scanning(scratch, ignore=(signo,))
                term.proc.send_signal(signo)
                at = term.expect(b"Processing for line 5 is complete\r\n", start=at)
                term.send(b"q")
                term.expect(PROMPT_END, start=at)
                term.proc.send_signal(signal.SIGINT)
                self.assertEqual(term.wait(), -signal.SIGINT)
                self.assertEqual(term.stty(), term.before)
            with self.subTest(signal=name(signo), phase="banding"), Scratch() as scratch:
                banding = HeldBanding(self, scratch, ignore=(signo,))
                banding.term.proc.send_signal(signo)
                banding.finish()
                self.assertEqual(banding.term.wait(), 0)
                self.assertTrue(scratch.read("out.img").startswith(b"12\r\n9\r\n"))
                self.assertEqual(hidden_files(scratch.path), [])


class Pelpaint(unittest.TestCase):
    def test_every_ending_signal_hands_the_terminal_back(self):
        # Every signal while it draws; at the key wait, where it waits elsewhere, one of
        # each kind: from outside, of a fault, real-time.
        cases = [("drawing", s) for s in ENDING if s not in IGNORED_ON_PURPOSE]
        cases += [("first wait", s) for s in (signal.SIGUSR2, signal.SIGSYS, signal.SIGRTMAX)]
        for phase, signo in cases:
            with self.subTest(phase=phase, signal=name(signo)), Scratch() as scratch:
                run = ViewerRun(self, scratch, phase)
                run.term.proc.send_signal(signo)
                self.assertEqual(run.term.wait(), -signo)
                run.term.expect(LEAVE)
                run.check_handed_back(self)
                self.assertEqual(scratch.names(), ["picture.img"])

    def test_signals_ignored_at_the_start_stay_ignored(self):
        for signo in (*IGNORED_AT_START, *IGNORED_ON_PURPOSE):
            with self.subTest(signal=name(signo)), Scratch() as scratch:
                run = ViewerRun(self, scratch, "first wait", ignore=(signo,))
                run.term.proc.send_signal(signo)
                run.term.send(b"  ")
                self.assertEqual(run.term.wait(), 0)
                run.term.expect(LEAVE)
                run.check_handed_back(self)


if __name__ == "__main__":
    unittest.main()
