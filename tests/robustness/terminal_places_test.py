# SPDX-License-Identifier: MIT
"""The programs in more places a user runs them: pelpaint inside GNU screen (in a
pseudo-terminal) and inside tmux inside kitty (under Xvfb) shows its picture, takes its two
keys and ends with the multiplexer's terminal as it was (its modes, and the text that was
there before the picture); and a real terminal window closed under a running pelpaint or
pelgrind (SIGHUP) ends it with nothing left behind. A tool that is not installed is
skipped."""

import os
import shlex
import shutil
import subprocess
import termios
import unittest

import xvfb_session
from program_run import Scratch
from pty_session import PATIENCE, Pty, unusual_modes, wait_until
from robust_support import LONG_SCAN, PELGRIND, PELPAINT, CountSink

PICTURE = b"16\r\n16\r\n" + b"1\r\n2\r\n3\r\n0\r\n" * 64
BEFORE, AFTER = "BEFORE-MARK", "AFTER-MARK"
COLUMNS, ROWS = 100, 40


def wrapped(argv, env=""):
    """A shell command that shows a line, runs argv with the terminal's modes saved before
    and after and its status kept, shows another line and waits for one more."""
    line = " ".join(shlex.quote(a) for a in argv)
    return (f"echo {BEFORE}; stty -g > before; {env} {line}; echo $? > status; "
            f"stty -g > after; echo {AFTER}; read x")


def picture_shown(text):
    """The picture's characters (all beyond ASCII) are on the screen, the text before it
    not: the picture is on the alternate screen."""
    return any(ord(c) > 127 for c in text) and BEFORE not in text


def handed_back(text):
    return BEFORE in text and AFTER in text and all(ord(c) < 128 for c in text)


def missing(*tools):
    return [t for t in tools if shutil.which(t) is None]


def running(pattern):
    r = subprocess.run(["pgrep", "-f", "^" + pattern], capture_output=True)
    return r.returncode == 0


class InsideScreen(unittest.TestCase):
    def setUp(self):
        if missing("screen"):
            self.skipTest("GNU screen is not installed (scripts/install-deps.sh test)")

    def test_picture_keys_and_the_window_as_it_was(self):
        with Scratch() as scratch:
            scratch.write("picture.img", PICTURE)
            os.mkdir(scratch.file("sockets"), 0o700)
            scratch.write("screenrc", b"altscreen on\ndefutf8 on\nstartup_message off\n"
                                      b"term screen-256color\n")
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "STY", "TMUX", "COLORTERM")}
            env.update(SCREENDIR=scratch.file("sockets"), TERM="xterm-256color",
                       LC_ALL="C.UTF-8", PELPAINT_TERMINAL="blocks")
            argv = [PELPAINT, scratch.file("picture.img")]
            term = Pty(["screen", "-c", scratch.file("screenrc"), "-S", "pel", "sh", "-c",
                        wrapped(argv)], scratch.path, env=env, modes=unusual_modes(),
                       columns=COLUMNS, rows=ROWS)
            self.addCleanup(term.close)

            def window():
                copy = scratch.file("hardcopy")
                r = subprocess.run(["screen", "-S", "pel", "-X", "hardcopy", copy], env=env,
                                   capture_output=True)
                if r.returncode != 0 or not os.path.exists(copy):
                    return ""
                with open(copy, "rb") as f:
                    text = f.read().decode("latin-1")
                os.unlink(copy)
                return text

            self.assertTrue(wait_until(lambda: picture_shown(window())), window())
            term.send(b" ")
            term.send(b" ")
            self.assertTrue(wait_until(lambda: scratch.exists("after")))
            self.assertTrue(wait_until(lambda: handed_back(window())), window())
            self.assertEqual(scratch.read("status"), b"0\n")
            self.assertEqual(scratch.read("after"), scratch.read("before"))
            term.send(b"\r")
            self.assertEqual(term.wait(), 0)
            self.assertEqual(term.stty(), term.before)
            self.assertFalse(running(" ".join(argv)))
            self.assertEqual(os.listdir(scratch.file("sockets")), [])


def private_x_server(test):
    """A private Xvfb for the test, closed after it; skips the test without one."""
    if not xvfb_session.available():
        test.skipTest("Xvfb is not installed (scripts/install-deps.sh test)")
    x = xvfb_session.Xvfb()
    test.addCleanup(x.close)
    return x


def start_terminal(test, x, scratch, argv, command):
    """The terminal argv running the shell command on x; its process and its window."""
    env = dict(x.env, LANG="C.UTF-8", LC_ALL="C.UTF-8", LIBGL_ALWAYS_SOFTWARE="1")
    for name in ("COLORTERM", "PELPAINT_TERMINAL", "TMUX", "STY", "TERM_PROGRAM"):
        env.pop(name, None)
    proc = subprocess.Popen(argv + ["sh", "-c", command], cwd=scratch.path, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop():
        if proc.poll() is None:
            proc.kill()
        proc.wait()
    test.addCleanup(stop)
    return proc, x.wait_for_window(proc)


KITTY = ["kitty", "--config", "NONE", "-o", "confirm_os_window_close=0",
         "-o", f"initial_window_width={COLUMNS}c", "-o", f"initial_window_height={ROWS}c",
         "-o", "remember_window_size=no"]
XTERM = ["xterm", "-b", "0", "-geometry", f"{COLUMNS}x{ROWS}+0+0", "-e"]


class TmuxInsideKitty(unittest.TestCase):
    def setUp(self):
        if missing("kitty", "tmux"):
            self.skipTest("kitty or tmux is not installed (scripts/install-deps.sh test)")
        self.x = private_x_server(self)

    def test_picture_keys_and_the_pane_as_it_was(self):
        with Scratch() as scratch:
            scratch.write("picture.img", PICTURE)
            scratch.write("tmux.conf", b"set -g status off\n")
            socket = scratch.file("tmux.socket")
            argv = [PELPAINT, scratch.file("picture.img")]
            inner = wrapped(["env", "-u", "DISPLAY", *argv], env="PELPAINT_TERMINAL=blocks")
            command = f"tmux -S {socket} -f tmux.conf new-session {shlex.quote(inner)}"
            proc, window = start_terminal(self, self.x, scratch, KITTY, command)

            def pane():
                r = subprocess.run(["tmux", "-S", socket, "capture-pane", "-p"],
                                   capture_output=True)
                return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else ""

            self.assertTrue(wait_until(lambda: picture_shown(pane())), pane())
            self.x.key(window, "space")
            self.x.key(window, "space")
            self.assertTrue(wait_until(lambda: scratch.exists("after")))
            self.assertTrue(wait_until(lambda: handed_back(pane())), pane())
            self.assertEqual(scratch.read("status"), b"0\n")
            self.assertEqual(scratch.read("after"), scratch.read("before"))
            self.x.key(window, "Return")
            self.assertEqual(proc.wait(timeout=PATIENCE), 0)
            self.assertFalse(running(" ".join(argv)))
            self.assertEqual(subprocess.run(["tmux", "-S", socket, "has-session"],
                                            capture_output=True).returncode, 1)


def terminal_of(pattern):
    """The pseudo-terminal a process started with pattern reads; None if there is none."""
    r = subprocess.run(["pgrep", "-f", "^" + pattern], capture_output=True)
    pids = r.stdout.split()
    if len(pids) != 1:
        return None
    try:
        return os.readlink(f"/proc/{pids[0].decode()}/fd/0")
    except OSError:
        return None


def raw(tty):
    """Whether the terminal's canonical input is off: the program has it."""
    fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return not termios.tcgetattr(fd)[3] & termios.ICANON
    finally:
        os.close(fd)


class ClosedWindow(unittest.TestCase):
    def setUp(self):
        self.x = private_x_server(self)

    def test_closing_the_window_ends_the_program(self):
        for terminal, argv in (("xterm", XTERM), ("kitty", KITTY)):
            if missing(terminal):
                continue
            for name in ("pelpaint", "pelgrind"):
                with self.subTest(terminal=terminal, program=name), Scratch() as scratch:
                    if name == "pelpaint":
                        scratch.write("picture.img", PICTURE)
                        program = [PELPAINT, scratch.file("picture.img")]
                        left = ["picture.img"]
                    else:
                        self.addCleanup(CountSink(scratch).close)
                        program = [PELGRIND, *LONG_SCAN, scratch.file("out.img")]
                        left = ["mandtemp.dat"]
                    line = " ".join(program)
                    command = ("exec env -u DISPLAY " +
                               " ".join(shlex.quote(a) for a in program))
                    proc, window = start_terminal(self, self.x, scratch, argv, command)
                    self.assertTrue(wait_until(lambda: terminal_of(line) is not None))
                    tty = terminal_of(line)
                    self.assertTrue(wait_until(lambda: raw(tty)))
                    self.x.close_window(window)
                    proc.wait(timeout=PATIENCE)
                    self.assertTrue(wait_until(lambda: not running(line)))
                    self.assertEqual(scratch.names(), left)


if __name__ == "__main__":
    unittest.main()
