# SPDX-License-Identifier: MIT
"""A program on a pseudo-terminal of its own: it runs in a new session with the terminal as
its controlling terminal, so typed Ctrl-C and hang-ups reach it as they would from a real
one. A reader thread keeps the output drained; the test waits on what the program shows,
types into it, and reads the terminal's modes (`stty -g` through the same terminal) at any
moment, also after the program has ended."""
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import termios
import threading
import time


def _time_scale():
    """How many times slower than an ordinary machine the programs may run here (under an
    emulator, on a loaded or small machine): PEL_TIME_SCALE, which the build sets."""
    try:
        scale = float(os.environ.get("PEL_TIME_SCALE", "1"))
    except ValueError:
        return 1.0
    return scale if scale >= 1.0 else 1.0


TIME_SCALE = _time_scale()

# How long to wait for something a working program does at once. Only a broken program
# makes a test wait this long, so it is generous for slow and emulated machines.
PATIENCE = 300.0 * TIME_SCALE


def session_members(session):
    """The processes of a session, by their ids."""
    members = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                # After the command's name: state, parent, process group, session, ...
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[3]) == session:
            members.append(int(name))
    return members


def wait_until(predicate, timeout=PATIENCE):
    """Polls predicate until it holds; returns whether it did within timeout seconds."""
    deadline = time.monotonic() + timeout
    delay = 0.001
    while True:
        if predicate():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(delay)
        delay = min(delay * 2, 0.02)


def unusual_modes():
    """Terminal modes that differ from a fresh terminal's, so that a program restoring some
    default instead of what it found is caught."""
    m, s = pty.openpty()
    try:
        modes = termios.tcgetattr(s)
    finally:
        os.close(m)
        os.close(s)
    modes[3] &= ~termios.ECHOCTL
    modes[3] |= termios.ECHOPRT
    modes[6][termios.VERASE] = b"\x08"
    modes[6][termios.VKILL] = b"\x18"
    modes[6][termios.VMIN] = 3
    modes[6][termios.VTIME] = 7
    return modes


class Pty:
    """Pty(argv, cwd, columns=80, rows=24, ...) as a context manager. typed_ahead is in the
    terminal's input before the program starts; ignore lists signals it starts with ignored;
    modes are the terminal modes it finds; stdout, if given, replaces the terminal as its
    standard output."""

    def __init__(self, argv, cwd, *, columns=80, rows=24, pixel_width=0, pixel_height=0,
                 typed_ahead=b"", env=None, ignore=(), modes=None, stdout=None):
        self.master, self.slave = pty.openpty()
        self.resize(columns=columns, rows=rows, pixel_width=pixel_width,
                    pixel_height=pixel_height)
        if modes is not None:
            termios.tcsetattr(self.slave, termios.TCSANOW, modes)
        self.before = self.stty()  # the modes the program finds
        if typed_ahead:
            self.send(typed_ahead)
        self._output = bytearray()
        self._arrived = threading.Condition()
        self._stop = False
        self._reader = threading.Thread(target=self._drain, daemon=True)
        self._reader.start()

        def prepare():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            for s in ignore:
                signal.signal(s, signal.SIG_IGN)

        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=self.slave,
                                     stdout=self.slave if stdout is None else stdout,
                                     stderr=self.slave, preexec_fn=prepare, env=env)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _drain(self):
        while not self._stop:
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                data = b""
            with self._arrived:
                self._output += data
                self._arrived.notify_all()
            if not data:
                return

    def resize(self, *, columns, rows, pixel_width=0, pixel_height=0):
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", rows, columns, pixel_width, pixel_height))

    def text(self):
        """Everything the program has shown so far."""
        with self._arrived:
            return bytes(self._output)

    def until(self, check, timeout=PATIENCE):
        """Waits until check() holds, looking again each time more output arrives or the
        program ends; returns whether it held within timeout seconds."""
        deadline = time.monotonic() + timeout
        while not check():
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            with self._arrived:
                seen = len(self._output)
                self._arrived.wait_for(lambda: len(self._output) != seen, min(left, 0.5))
        return True

    def expect(self, pattern, timeout=PATIENCE, start=0):
        """Waits until pattern shows in the output after offset start; returns its end."""
        found = []

        def seen():
            at = self.text().find(pattern, start)
            if at >= 0:
                found.append(at + len(pattern))
            return bool(found)

        if not self.until(seen, timeout):
            raise AssertionError(f"{pattern!r} not seen; output ends {self.text()[-300:]!r}")
        return found[0]

    def send(self, data):
        os.write(self.master, data)

    def modes(self):
        return termios.tcgetattr(self.slave)

    def stty(self):
        """`stty -g` of the terminal, read through the same terminal."""
        r = subprocess.run(["stty", "-g"], stdin=self.slave, capture_output=True, check=True)
        return r.stdout.strip()

    def changed(self):
        """True while canonical input is off, that is while the program holds the terminal."""
        return not (self.modes()[3] & termios.ICANON)

    def wait_changed(self, timeout=PATIENCE):
        if not wait_until(self.changed, timeout):
            raise AssertionError("the program never took over the terminal")

    def wait(self, timeout=PATIENCE):
        """The exit status, once the program has ended and what it wrote has been read;
        fails the test when the program does not end in time."""
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end; output ends "
                                 f"{self.text()[-300:]!r}") from None
        # What the program wrote just before it ended may still be on its way; tests that
        # need a certain end of the output wait for it with expect().
        with self._arrived:
            seen = -1
            while seen != len(self._output):
                seen = len(self._output)
                self._arrived.wait(0.2)
        return status

    def hang_up(self):
        """Closes the terminal's master side, as a terminal emulator or ssh going away does."""
        self._stop = True
        self._reader.join()
        os.close(self.master)
        self.master = -1
        os.close(self.slave)
        self.slave = -1

    def close(self):
        """Ends the program and everything else in its session (a shell's jobs too). Until
        the program is waited for, its process id, which names the session, is no other's."""
        if self.proc.returncode is None:
            for pid in session_members(self.proc.pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        if self.master >= 0:
            self._stop = True
            self._reader.join()
            os.close(self.master)
            self.master = -1
        if self.slave >= 0:
            os.close(self.slave)
            self.slave = -1
