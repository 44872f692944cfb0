# SPDX-License-Identifier: MIT
"""Both programs under an interactive shell with job control, on a pseudo-terminal: a job in
the background leaves the terminal's modes and screen alone and fg gives it the terminal;
a pipe into a pager leaves the modes to the pager; standard input from /dev/tty still
echoes at the prompt; Ctrl-C kills the program so that the shell stops a loop around it."""

import os
import re
import signal
import threading
import unittest

import pelgrind_model
import xvfb_session
from program_run import Scratch, no_screen_environment
from pty_session import PATIENCE, Pty, unusual_modes, wait_until
from robust_support import (LONG_SCAN, PELGRIND, PELPAINT, PROMPT_END, CountSink,
                            expect_progress_past, last_complete_line)

ENTER = b"\x1b[?1049h"
LEAVE = b"\x1b[?1049l"
KITTY_QUERY = b",a=q,t=d,f=24;AAAA"  # the question whether the terminal shows kitty images
SHORT = ["-2", "-1.25", "64", "200", "2.5", "out.img"]


class Shell:
    """bash -i on a terminal of its own, reading commands without line editing."""

    def __init__(self, test, scratch, display=None):
        env = no_screen_environment(PS1="$ ", PS2="", TERM="dumb", HISTFILE="/dev/null")
        if display is not None:
            env["DISPLAY"] = display
        self.term = Pty(["bash", "--norc", "--noprofile", "--noediting", "-i"], scratch.path,
                        modes=unusual_modes(), env=env)
        test.addCleanup(self.term.close)
        self.scratch = scratch
        self.at = 0
        self.commands = 0
        self.do("set -b")  # a job's change of state is reported at once
        self.before = self.term.stty()

    def run(self, command):
        self.term.send(command.encode() + b"\n")

    def expect(self, pattern):
        self.at = self.term.expect(pattern, start=self.at)
        return self.at

    def do(self, command):
        """Runs command and waits until the shell has run it; returns what it printed."""
        self.commands += 1
        start = self.at
        # The quotes keep the echo of the typed line from showing the marker.
        self.run(f"{command}; echo DO''NE{self.commands}")
        self.expect(f"DONE{self.commands}\r\n".encode())
        return self.term.text()[start : self.at]

    def status(self):
        text = self.do("echo STATUS=$?")
        shown = re.findall(rb"STATUS=([0-9]+)\r\n", text)
        if not shown:
            raise AssertionError(f"no status shown: {text!r}")
        return int(shown[-1])

    def wait_for_prompt(self):
        """After the program has ended: the shell reads its next command."""
        self.expect(b"$ ")


def expected_image(argv):
    return pelgrind_model.run(argv)[2]


class BackgroundJobs(unittest.TestCase):
    def stop_at_the_prompt_and_interrupt(self, shell):
        """A scan in front with the key watch: a key stops it, Ctrl-C at the prompt kills it,
        and the terminal is handed back as it was."""
        shell.term.wait_changed()
        shell.term.send(b"q")  # a single key stops the scan
        shell.expect(PROMPT_END)
        shell.term.send(b"\x03")
        shell.wait_for_prompt()
        self.assertEqual(shell.status(), 128 + signal.SIGINT)
        self.assertEqual(shell.term.stty(), shell.before)

    def test_a_background_scan_leaves_the_terminal_alone_until_it_reads_the_answer(self):
        with Scratch() as scratch:
            shell = Shell(self, scratch)
            shell.run(" ".join([PELGRIND, *SHORT, "&"]))
            shell.expect(b"Processing for line 199 is complete\r\n")
            shell.expect(PROMPT_END)
            # Reading the answer from the terminal stops it, as it stops any program.
            shell.expect(b"Stopped")
            self.assertEqual(shell.term.stty(), shell.before)
            shell.run("fg")
            shell.term.send(b"\n")
            shell.expect(b"Band boundries are : \r\n")
            shell.wait_for_prompt()
            self.assertEqual(shell.status(), 0)
            self.assertEqual(shell.term.stty(), shell.before)
            self.assertEqual(scratch.read("out.img"), expected_image(SHORT))

    def test_fg_gives_a_background_scan_the_key_watch(self):
        with Scratch() as scratch:
            self.addCleanup(CountSink(scratch).close)
            shell = Shell(self, scratch)
            shell.run(" ".join([PELGRIND, *LONG_SCAN, "out.img", "&"]))
            shell.expect(b"Processing for line 2 is complete\r\n")
            self.assertFalse(shell.term.changed())
            self.assertEqual(shell.term.stty(), shell.before)
            shell.run("fg")
            self.stop_at_the_prompt_and_interrupt(shell)

    def test_ctrl_z_then_bg_leaves_the_terminal_to_the_shell_until_fg(self):
        with Scratch() as scratch:
            self.addCleanup(CountSink(scratch).close)
            shell = Shell(self, scratch)
            shell.run(" ".join([PELGRIND, *LONG_SCAN, "out.img"]))
            shell.expect(b"Processing for line 2 is complete\r\n")
            shell.term.wait_changed()
            shell.term.send(b"\x1a")
            shell.expect(b"Stopped")
            self.assertTrue(wait_until(lambda: not shell.term.changed()))
            shell.run("bg")
            # It scans on in the background, without taking the terminal back.
            shell.at = expect_progress_past(shell.term, last_complete_line(shell.term.text()),
                                            shell.at)
            self.assertIn(b"Running", shell.do("jobs"))
            self.assertEqual(shell.term.stty(), shell.before)
            shell.run("fg")
            self.stop_at_the_prompt_and_interrupt(shell)

    def test_a_background_viewer_draws_nothing_until_fg(self):
        with Scratch() as scratch:
            os.mkfifo(scratch.file("picture.img"))
            shell = Shell(self, scratch)
            # A terminal that draws (TERM=dumb, the shell's, draws nothing); it is asked what
            # it can show only once the viewer is in front.
            shell.run(f"TERM=xterm {PELPAINT} picture.img &")
            # More than a pipe holds: once it is all written, the viewer has drawn most of
            # the picture, in the background.
            picture = b"320\r\n200\r\n" + b"1\r\n2\r\n3\r\n0\r\n" * 16000
            writer = threading.Thread(target=write_file, args=(scratch.file("picture.img"),
                                                               picture))
            writer.start()
            writer.join(PATIENCE)
            self.assertFalse(writer.is_alive(), "the viewer stopped reading its file")
            text = shell.do("jobs")
            self.assertIn(b"Running", text)
            self.assertNotIn(ENTER, shell.term.text())
            self.assertNotIn(KITTY_QUERY, shell.term.text())
            self.assertEqual(shell.term.stty(), shell.before)
            shell.run("fg")
            shell.expect(ENTER)
            shell.expect(KITTY_QUERY)
            shell.term.wait_changed()
            shell.term.send(b"  ")
            shell.expect(LEAVE)
            shell.wait_for_prompt()
            self.assertEqual(shell.status(), 0)
            self.assertEqual(shell.term.stty(), shell.before)

    @unittest.skipUnless(os.environ.get("PELPAINT_WINDOW"), "pelpaint is built without a window")
    @unittest.skipUnless(xvfb_session.available(), "Xvfb is not installed")
    def test_a_background_viewer_opens_its_window_and_takes_its_keys_there(self):
        x = xvfb_session.Xvfb()
        self.addCleanup(x.close)
        with Scratch() as scratch:
            scratch.write("picture.img", b"2\r\n1\r\n3\r\n0\r\n")
            shell = Shell(self, scratch, display=x.display)
            text = shell.do(f"{PELPAINT} picture.img & echo PID=$!")
            pid = int(re.findall(rb"PID=([0-9]+)\r\n", text)[-1])
            windows = xvfb_session.poll(lambda: x.windows_of(pid))
            self.assertTrue(windows, "no window")
            self.assertIn(b"Running", shell.do("jobs"))
            self.assertFalse(shell.term.changed())
            x.key(windows[0], "space", "space")
            shell.expect(b"Done")
            self.assertEqual(shell.term.stty(), shell.before)


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


# A pager as less is one: it takes its terminal over once the program's output arrives,
# reads all of it, and hands the terminal back after a key.
PAGER = b"""
import os, sys, termios, tty
terminal = os.open("/dev/tty", os.O_RDWR)
first = sys.stdin.buffer.readline()
saved = termios.tcgetattr(terminal)
tty.setraw(terminal)
os.write(terminal, b"PAGER RAW\\r\\n")
rest = sys.stdin.buffer.read()
os.write(terminal, b"PAGER HAS ALL\\r\\n")
os.read(terminal, 1)
termios.tcsetattr(terminal, termios.TCSADRAIN, saved)
sys.stdout.buffer.write(first + rest)
"""


class SharedTerminal(unittest.TestCase):
    def test_output_into_a_pager_leaves_the_modes_to_the_pager(self):
        with Scratch() as scratch:
            scratch.write("pager.py", PAGER)
            shell = Shell(self, scratch)
            shell.run(f"{PELGRIND} {' '.join(SHORT)} | python3 pager.py > paged.txt")
            shell.expect(b"PAGER RAW\r\n")
            # The pager reads the pipe; the answer to the prompt goes to pelgrind.
            shell.term.send(b"\n")
            shell.expect(b"PAGER HAS ALL\r\n")
            shell.term.send(b"q")
            shell.wait_for_prompt()
            self.assertEqual(shell.status(), 0)
            self.assertEqual(shell.term.stty(), shell.before)
            self.assertEqual(scratch.read("paged.txt").decode(), pelgrind_model.run(SHORT)[0])

    def test_input_from_dev_tty_echoes_at_the_prompt(self):
        with Scratch() as scratch:
            shell = Shell(self, scratch)
            shell.run(f"{PELGRIND} 0 0 4 3 0 out.img < /dev/tty")
            shell.expect(PROMPT_END)
            shell.term.wait_changed()
            shell.term.send(b"abc\x08")  # Backspace is the erase character of these modes
            shell.expect(b"abc\b \b")
            shell.term.send(b"\r")
            shell.expect(b"\r\n\r\n\r\n\r\n************ Mnadelbrot")
            shell.wait_for_prompt()
            self.assertEqual(shell.status(), 0)
            self.assertEqual(shell.term.stty(), shell.before)

    def test_one_ctrl_c_stops_a_shell_loop(self):
        with Scratch() as scratch:
            self.addCleanup(CountSink(scratch).close)
            shell = Shell(self, scratch)
            scan = " ".join([PELGRIND, *LONG_SCAN, "out.img"])
            shell.run(f"for r in 1 2 3; do {scan}; echo ROUND$r; done")
            shell.expect(b"Processing for line 2 is complete\r\n")
            shell.term.wait_changed()
            shell.term.send(b"\x03")
            shell.run("echo AF''TER")
            self.assertTrue(shell.term.until(lambda: b"AFTER\r\n" in shell.term.text()
                                             or b"ROUND1" in shell.term.text()))
            self.assertNotIn(b"ROUND1", shell.term.text())
            self.assertEqual(shell.term.text().count(b"Processing for line 0 "), 1)
            self.assertTrue(wait_until(lambda: not shell.term.changed()))
            self.assertEqual(shell.term.stty(), shell.before)


if __name__ == "__main__":
    unittest.main()
