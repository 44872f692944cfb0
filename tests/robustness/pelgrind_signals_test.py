# SPDX-License-Identifier: MIT
"""pelgrind and its terminal: whatever ends or stops it while it has changed the terminal
(the scan's key watch, the line editor of the summary prompt), the terminal's modes come back
exactly as they were (`stty -g` before and after), and a terminal that goes away ends it."""

import os
import resource
import signal
import unittest

from program_run import Scratch
from pty_session import Pty, unusual_modes, wait_until
from robust_support import (LONG_SCAN, PELGRIND, PROMPT_END, SHORT_SCAN, CountSink,
                            expect_progress_past, last_complete_line)

PHASES = {
    # phase: (arguments, what shows once the program is there)
    "scan": (LONG_SCAN, b"Processing for line 2 is complete\r\n"),
    "prompt": (SHORT_SCAN, PROMPT_END),
}


class TerminalRestored(unittest.TestCase):
    def start(self, scratch, phase, ignore=()):
        arguments, marker = PHASES[phase]
        if arguments is LONG_SCAN:
            self.addCleanup(CountSink(scratch).close)
        term = Pty([PELGRIND, *arguments, "out.img"], scratch.path, ignore=ignore,
                   modes=unusual_modes())
        self.addCleanup(term.close)
        term.expect(marker)
        term.wait_changed()
        return term, term.before

    def test_signals_in_every_phase_restore_the_modes(self):
        # The crashes caused here leave no core file (the limit is inherited).
        resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
        cases = [
            # (phase, how the signal comes, signal)
            ("scan", "kill", signal.SIGINT),
            ("scan", "kill", signal.SIGTERM),
            ("scan", "kill", signal.SIGHUP),
            ("scan", "kill", signal.SIGQUIT),
            ("scan", b"\x03", signal.SIGINT),  # Ctrl-C typed
            ("scan", b"\x1c", signal.SIGQUIT),  # Ctrl-\ typed
            ("prompt", "kill", signal.SIGINT),
            ("prompt", "kill", signal.SIGTERM),
            ("prompt", "kill", signal.SIGHUP),
            ("prompt", "kill", signal.SIGQUIT),
            ("prompt", b"\x03", signal.SIGINT),
            # a crash, in either phase
            ("scan", "kill", signal.SIGSEGV),
            ("scan", "kill", signal.SIGABRT),
            ("prompt", "kill", signal.SIGBUS),
            ("prompt", "kill", signal.SIGFPE),
            ("prompt", "kill", signal.SIGILL),
        ]
        for phase, how, signo in cases:
            with self.subTest(phase=phase, how=how, signal=signo.name), Scratch() as scratch:
                term, before = self.start(scratch, phase)
                if how == "kill":
                    term.proc.send_signal(signo)
                else:
                    term.send(how)
                self.assertEqual(term.wait(), -signo)
                self.assertEqual(term.stty(), before)
                self.assertFalse(scratch.exists("out.img"))

    def test_sigterm_ends_it_while_the_terminal_takes_no_output(self):
        # Ctrl-S holds the terminal's output: the program blocks writing a progress line and
        # handing back the modes must not wait for that output to drain.
        with Scratch() as scratch:
            term, before = self.start(scratch, "scan")
            term.send(b"\x13")
            term.proc.send_signal(signal.SIGTERM)
            self.assertEqual(term.wait(), -signal.SIGTERM)
            self.assertEqual(term.stty(), before)

    def test_broken_pipe_on_standard_output_leaves_the_modes_alone(self):
        # Keys come from the terminal, output goes into a pipe whose reader goes away. With
        # its output elsewhere the program never changes the terminal.
        with Scratch() as scratch:
            self.addCleanup(CountSink(scratch).close)
            read_end, write_end = os.pipe()
            # Narrower lines: a pipe takes output a buffer of about a hundred lines at a time.
            arguments = ["-0.75", "0.0032", "2000", "32767", "0", "out.img"]
            term = Pty([PELGRIND, *arguments], scratch.path, modes=unusual_modes(),
                       stdout=write_end)
            self.addCleanup(term.close)
            os.close(write_end)
            before = term.before
            with os.fdopen(read_end, "rb", buffering=0) as reader:
                self.assertTrue(reader.read(4096).startswith(b"Processing for line 0"))
                self.assertEqual(term.stty(), before)
            self.assertEqual(term.wait(), -signal.SIGPIPE)
            self.assertEqual(term.stty(), before)


class ClosedTerminal(unittest.TestCase):
    def test_hang_up_ends_the_program(self):
        for phase in PHASES:
            for ignored in (False, True):
                with self.subTest(phase=phase, sighup_ignored=ignored), Scratch() as scratch:
                    arguments, marker = PHASES[phase]
                    if arguments is LONG_SCAN:
                        self.addCleanup(CountSink(scratch).close)
                    term = Pty([PELGRIND, *arguments, "out.img"], scratch.path,
                               ignore=(signal.SIGHUP,) if ignored else ())
                    self.addCleanup(term.close)
                    term.expect(marker)
                    term.wait_changed()
                    term.hang_up()
                    status = term.wait()
                    # Ignored (nohup), the hang-up still ends it: the key watch and the line
                    # read see the terminal gone, and output to it fails.
                    self.assertEqual(status, 1 if ignored else -signal.SIGHUP)
                    self.assertFalse(scratch.exists("out.img"))

    def test_an_ignored_sighup_stays_ignored(self):
        # nohup starts a program with SIGHUP ignored; it must not end on one.
        with Scratch() as scratch:
            self.addCleanup(CountSink(scratch).close)
            term = Pty([PELGRIND, *LONG_SCAN, "out.img"], scratch.path, ignore=(signal.SIGHUP,))
            self.addCleanup(term.close)
            term.expect(b"Processing for line 2 is complete\r\n")
            term.wait_changed()
            term.proc.send_signal(signal.SIGHUP)
            at = term.expect(b"Processing for line 6 is complete\r\n")
            term.send(b"q")
            term.expect(PROMPT_END, start=at)
            term.proc.send_signal(signal.SIGTERM)
            self.assertEqual(term.wait(), -signal.SIGTERM)


class StopAndContinue(unittest.TestCase):
    def test_ctrl_z_where_the_stop_is_discarded_keeps_the_key_watch(self):
        # A session leader's process group is orphaned: the kernel drops the stop of Ctrl-Z,
        # so the program goes on scanning and must keep watching single keys.
        with Scratch() as scratch:
            self.addCleanup(CountSink(scratch).close)
            term = Pty([PELGRIND, *LONG_SCAN, "out.img"], scratch.path, modes=unusual_modes())
            self.addCleanup(term.close)
            before = term.before
            at = term.expect(b"Processing for line 2 is complete\r\n")
            term.wait_changed()
            held = term.modes()
            term.send(b"\x1a")
            # The scan goes on. The lines seen may have been written before the stop came
            # (the terminal holds output not yet read), so the modes may be handed back
            # still, until the terminal is taken again: they must come back.
            text = term.text()
            at = expect_progress_past(term, last_complete_line(text), len(text))
            self.assertTrue(wait_until(lambda: term.modes() == held))
            term.send(b"q")
            term.expect(PROMPT_END, start=at)
            term.send(b"\x03")
            self.assertEqual(term.wait(), -signal.SIGINT)
            self.assertEqual(term.stty(), before)

    def test_ctrl_z_and_fg_under_a_job_control_shell(self):
        with Scratch() as scratch:
            self.addCleanup(CountSink(scratch).close)
            env = dict(os.environ, PS1="$ ", PS2="", TERM="dumb", HISTFILE="/dev/null")
            shell = Pty(["bash", "--norc", "--noprofile", "--noediting", "-i"], scratch.path,
                        modes=unusual_modes(), env=env)
            self.addCleanup(shell.close)

            def run(command):
                shell.send(command.encode() + b"\n")

            run("stty -g > before.txt; echo RE''ADY")  # the echo of the line shows no READY
            at = shell.expect(b"READY\r\n")
            run(" ".join([PELGRIND, *LONG_SCAN, "out.img"]))
            at = shell.expect(b"Processing for line 2 is complete\r\n", start=at)
            shell.wait_changed()
            held = shell.modes()

            shell.send(b"\x1a")
            at = shell.expect(b"Stopped", start=at)
            # Stopped, the program has handed the terminal back to the shell.
            self.assertTrue(wait_until(lambda: not shell.changed()))
            text = shell.text()
            line = last_complete_line(text)

            run("fg")
            at = expect_progress_past(shell, line, at)
            self.assertEqual(shell.modes(), held)
            shell.send(b"q")  # the key watch is back: a single key stops the scan
            at = shell.expect(PROMPT_END, start=at)
            shell.send(b"\x03")
            at = shell.expect(b"$ ", start=at)  # the shell reads the next command again
            run("echo STATUS=$?; stty -g > after.txt; echo DO''NE")
            at = shell.expect(b"DONE\r\n", start=at)
            self.assertIn(f"STATUS={128 + signal.SIGINT}".encode(), shell.text()[at - 40 : at])
            self.assertEqual(scratch.read("after.txt"), scratch.read("before.txt"))
            run("exit")
            shell.wait()


if __name__ == "__main__":
    unittest.main()
