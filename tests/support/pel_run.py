"""Running the built programs from the tests: in a scratch folder, on pipes or on a pty."""
import fcntl
import os
import select
import struct
import subprocess
import tempfile
import termios
import time


def program(name):
    """Path of a built program, from the environment CTest sets."""
    return os.environ[name.upper()]


def scratch():
    return tempfile.TemporaryDirectory(prefix="pel-test-")


def run(binary, args, cwd, stdin=b"", timeout=300):
    return subprocess.run([binary, *args], cwd=cwd, input=stdin, capture_output=True,
                          timeout=timeout)


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class Pty:
    """A program on a pseudo-terminal: type into it and read what it shows."""

    def __init__(self, binary, args, cwd, typed_ahead=b"", env=None, size=None):
        self.master, self.slave = os.openpty()
        if size:
            self.resize(*size)
        self.modes_before = self.stty()
        if typed_ahead:
            os.write(self.master, typed_ahead)
        self.proc = subprocess.Popen([binary, *args], cwd=cwd, env=env, stdin=self.slave,
                                     stdout=self.slave, stderr=self.slave,
                                     start_new_session=True)
        self.shown = b""

    def resize(self, columns, rows):
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def stty(self):
        return subprocess.run(["stty", "-g"], stdin=self.slave, capture_output=True,
                              check=True).stdout

    def type(self, data):
        os.write(self.master, data)

    def took(self, data):
        """Everything the program shows passes here."""
        self.shown += data

    def read(self, wait):
        """Takes in what the program showed within wait seconds; False when nothing came."""
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # the program has gone and the terminal hung up
            return False
        self.took(data)
        return bool(data)

    def read_until(self, needle, timeout=120):
        deadline = time.monotonic() + timeout
        while needle not in self.shown:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for %r; shown so far:\n%r"
                                     % (needle, self.shown[-2000:]))
            if not self.read(min(left, 0.5)) and self.proc.poll() is not None:
                break
        return self.shown

    def finish(self, timeout=120):
        """Waits for the program to end, reading what it shows meanwhile so that it never
        blocks on a full terminal."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end; shown so far:\n%r"
                                     % self.shown[-2000:])
            self.read(0.05)
        while self.read(0.1):
            pass
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)
