"""Helpers of the robustness tests: scratch folders, runs with faults injected, and programs
running in a pseudo-terminal whose modes can be read at any moment (`stty -g` through the same
terminal) while a reader thread keeps its output drained."""

import fcntl
import os
import pty
import pwd
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time

PELGRIND = os.environ["PELGRIND"]
PELPAINT = os.environ.get("PELPAINT")

# Console output as a terminal shows it (line feeds become CR LF).
PROMPT_END = b"Otherwise just push <return> to continue :\r\n"

# A scan that takes minutes even on many cores: every pel is the point -0.75 + 0.0032i,
# which escapes only after 983 iterations (no cycle for a kernel to cut short). Run it with
# a CountSink, or its counts fill the disk.
LONG_SCAN = ["-0.75", "0.0032", "32767", "32767", "0"]
# A scan that ends at once, so the program is soon waiting at its prompt.
SHORT_SCAN = ["0", "0", "4", "3", "0"]


def wait_until(predicate, timeout=10.0):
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


class Scratch:
    """A temporary folder the test runs a program in, removed afterwards."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="pel-robust-")
        os.chmod(self.path, 0o777)  # reachable for an unprivileged user too

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for root, dirs, _files in os.walk(self.path):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o777)
        shutil.rmtree(self.path)

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data, mode=None):
        with open(self.file(name), "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(self.file(name), mode)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.lexists(self.file(name))

    def names(self):
        return sorted(os.listdir(self.path))


def unprivileged_user():
    """(uid, gid) of an ordinary user when running as root, else None: permission bits do
    not stop root, so tests of unwritable places run the program as that user."""
    if os.geteuid() != 0:
        return None
    try:
        entry = pwd.getpwnam("nobody")
        return entry.pw_uid, entry.pw_gid
    except KeyError:
        return 65534, 65534


def run(argv, cwd, stdin=b"", stdout=None, file_size_limit=None, as_user=False,
        ignore=(), closed=(), timeout=60):
    """Runs argv to its end; returns (status, stdout bytes, stderr bytes). stdout may be a path
    to send standard output to instead of capturing it. file_size_limit makes writes beyond
    that size fail with EFBIG; ignore lists signals the program starts with ignored, closed
    the standard descriptors it starts without."""
    user = unprivileged_user() if as_user else None

    def prepare():
        for s in ignore:
            signal.signal(s, signal.SIG_IGN)
        if file_size_limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        if user is not None:
            os.setgroups([])
            os.setgid(user[1])
            os.setuid(user[0])
        for fd in closed:
            os.close(fd)

    out = open(stdout, "wb") if stdout is not None else subprocess.PIPE
    try:
        r = subprocess.run(argv, cwd=cwd, input=stdin, stdout=out, stderr=subprocess.PIPE,
                           preexec_fn=prepare, timeout=timeout)
    finally:
        if stdout is not None:
            out.close()
    return r.returncode, r.stdout if stdout is None else None, r.stderr


def records(data):
    """The record lines of a file written by the programs (each ends with CR LF)."""
    assert data == b"" or data.endswith(b"\r\n"), data[-20:]
    return data[:-2].split(b"\r\n") if data else []


class CountSink:
    """Makes mandtemp.dat in a folder a FIFO whose counts are read and dropped as they come,
    so that a long scan writes nothing to disk."""

    def __init__(self, scratch):
        path = scratch.file("mandtemp.dat")
        os.mkfifo(path, 0o666)
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.received = 0
        self._stop = False
        self._reader = threading.Thread(target=self._drain, daemon=True)
        self._reader.start()

    def _drain(self):
        while not self._stop:
            ready, _, _ = select.select([self.fd], [], [], 0.02)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 1 << 20)
            except BlockingIOError:
                continue
            if not data:
                return  # the program has closed it
            self.received += len(data)

    def close(self):
        self._stop = True
        self._reader.join()
        os.close(self.fd)


class Pty:
    """A program started in a new session whose controlling terminal is a fresh
    pseudo-terminal. The test keeps the terminal open, so its modes outlive the program."""

    def __init__(self, argv, cwd, ignore=(), modes=None, stdout=None, env=None,
                 size=(24, 80, 0, 0)):
        self.master, self.slave = pty.openpty()
        # rows, columns, and the window's width and height in pixels
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", *size))
        if modes is not None:
            termios.tcsetattr(self.slave, termios.TCSANOW, modes)
        self.before = self.stty()  # the modes the program finds
        self.output = bytearray()
        self._lock = threading.Lock()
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

    def _drain(self):
        while not self._stop:
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self._lock:
                self.output += data

    def text(self):
        with self._lock:
            return bytes(self.output)

    def expect(self, pattern, timeout=10.0, start=0):
        """Waits until pattern shows in the output after offset start; returns its end."""
        found = []

        def seen():
            at = self.text().find(pattern, start)
            if at >= 0:
                found.append(at + len(pattern))
            return bool(found)

        if not wait_until(seen, timeout):
            raise AssertionError(f"{pattern!r} not seen; output ends {self.text()[-300:]!r}")
        return found[0]

    def modes(self):
        return termios.tcgetattr(self.slave)

    def stty(self):
        """`stty -g` of the terminal, read through the same terminal."""
        r = subprocess.run(["stty", "-g"], stdin=self.slave, capture_output=True, check=True)
        return r.stdout.strip()

    def changed(self):
        """True while canonical input is off, that is while the program holds the terminal."""
        return not (self.modes()[3] & termios.ICANON)

    def wait_changed(self, timeout=10.0):
        if not wait_until(self.changed, timeout):
            raise AssertionError("the program never took over the terminal")

    def send(self, data):
        os.write(self.master, data)

    def blocked_in(self, word):
        """True while the program sleeps in the kernel in a function named with word
        ("poll" for a key wait, "pipe" for a read from a FIFO)."""
        try:
            with open(f"/proc/{self.proc.pid}/wchan") as f:
                return word in f.read()
        except OSError:
            return False

    def wait(self, timeout=10.0):
        """The exit status; fails the test when the program does not end in time."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end") from None

    def hang_up(self):
        """Closes the terminal's master side, as a terminal emulator or ssh going away does."""
        self._stop = True
        self._reader.join()
        os.close(self.master)
        self.master = -1
        os.close(self.slave)
        self.slave = -1

    def close(self):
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

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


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


# pelpaint's colours: black, then colour numbers 1 to 3 of palette 0 and of palette 1.
PALETTES = (
    ((0, 0, 0), (0x00, 0xAA, 0x00), (0xAA, 0x00, 0x00), (0xAA, 0x55, 0x00)),
    ((0, 0, 0), (0x00, 0xAA, 0xAA), (0xAA, 0x00, 0xAA), (0xAA, 0xAA, 0xAA)),
)

# A terminal of 320 x 100 cells whose cells are 10 x 24 pixels: with two pels to a cell and
# the picture 4:3, pelpaint then shows every pel of the screen in a half cell of its own.
ONE_PEL_A_HALF_CELL = (100, 320, 3200, 2400)


class TerminalScreen:
    """Reads what pelpaint's terminal display draws: cursor moves, 24-bit colours and half
    block cells, each cell giving two pels: the upper half block its foreground above and
    its background below, the lower half block the other way round, the full block its
    foreground twice and a space its background twice. Anything drawn outside the
    terminal's cells is recorded as such."""

    HALVES = {"\u2580".encode(): ("fg", "bg"), "\u2584".encode(): ("bg", "fg"),
              "\u2588".encode(): ("fg", "fg"), b" ": ("bg", "bg")}
    TOKEN = re.compile(rb"\x1b\[([0-9;?]*)([@-~])|\x1b[^\[]|\xe2\x96[\x80\x84\x88]| |[\x00-\xff]",
                       re.S)
    COMPLETE = re.compile(rb"\x1b(\[[0-9;?]*[@-~]|[^\[])", re.S)

    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows
        self.pels = {}  # (column, row) of a pel -> (red, green, blue)
        self.outside = []  # cells drawn outside the terminal
        self.other_text = bytearray()  # anything but escape sequences and half blocks
        self.row = self.column = 0
        self.fg = self.bg = None
        self._pending = b""

    def feed(self, data):
        data = self._pending + data
        # A sequence or a character cut off at the end waits for the rest.
        cut = len(data)
        esc = data.rfind(b"\x1b", max(0, cut - 64))
        if esc >= 0 and not self.COMPLETE.match(data, esc):
            cut = esc
        lead = data.rfind(b"\xe2", max(0, cut - 2), cut)
        if lead >= 0 and cut - lead < 3:
            cut = lead
        self._pending = data[cut:]
        for m in self.TOKEN.finditer(data, 0, cut):
            token = m.group(0)
            if m.group(2) is not None:
                self._control(m.group(1), m.group(2))
            elif token in self.HALVES:
                self._half_block(*self.HALVES[token])
            elif not token.startswith(b"\x1b") and token != b"\x18":
                self.other_text += token

    def _control(self, params, final):
        if params.startswith(b"?"):
            return  # private modes: the alternate screen, the cursor, synchronised output
        numbers = [int(p) if p else 0 for p in params.split(b";")] if params else []
        if final == b"H":
            self.row = (numbers[0] if numbers else 1) - 1
            self.column = (numbers[1] if len(numbers) > 1 else 1) - 1
        elif final == b"J" and numbers == [2]:
            self.pels.clear()
        elif final == b"m":
            i = 0
            while i < len(numbers):
                if numbers[i] in (38, 48) and numbers[i + 1 : i + 2] == [2]:
                    colour = tuple(numbers[i + 2 : i + 5])
                    if numbers[i] == 38:
                        self.fg = colour
                    else:
                        self.bg = colour
                    i += 5
                else:
                    if numbers[i] == 0:
                        self.fg = self.bg = None
                    i += 1

    def _half_block(self, upper, lower):
        if not (0 <= self.row < self.rows and 0 <= self.column < self.columns):
            self.outside.append((self.column, self.row))
        else:
            self.pels[(self.column, 2 * self.row)] = getattr(self, upper)
            self.pels[(self.column, 2 * self.row + 1)] = getattr(self, lower)
        self.column += 1


def image_records(data):
    """The values of a file of plain "%d" CR LF records."""
    return [int(v) for v in records(data)]


def expected_screen(values):
    """Colour numbers of the 320 x 200 screen after pelpaint has drawn the image whose
    records are values: the sample dots first, then every pel, those off the screen dropped."""
    pels = [[0] * 320 for _ in range(200)]

    def write(colour, column, row):
        if 0 <= column < 320 and 0 <= row < 200:
            low = colour & 0xFF
            pels[row][column] = pels[row][column] ^ (low & 3) if low & 0x80 else low & 3

    for k in range(4):
        write(k, 5 + 2 * k, 5 + 2 * k)
    xdots, ydots = values[0], values[1]
    if xdots <= 0 or ydots <= 0:
        return pels
    data = values[2 : 2 + xdots * ydots]
    for at, value in enumerate(data):
        row, column = divmod(at, xdots)
        write(value, column, row)
    # Past the end of the data every record is 0.
    for row in range(min(ydots, 200)):
        for column in range(min(xdots, 320)):
            if row * xdots + column >= len(data):
                write(0, column, row)
    return pels


def wrong_pels(shown, expected, palette):
    """The pels whose colour on the terminal is not that of the expected colour number."""
    colours = PALETTES[palette]
    return [(x, y) for y in range(200) for x in range(320)
            if shown.get((x, y)) != colours[expected[y][x]]]


def file_values(data):
    """The records of any file as a reader takes them: carriage returns dropped, Ctrl-Z
    ends the data, lines of at most 79 characters, each converted as a decimal integer
    (exactly: Python's integers have no limit). Past the end every record is 0, so the
    list ends with the last record of the data."""
    data = data.replace(b"\r", b"")
    if b"\x1a" in data:
        data = data[: data.index(b"\x1a")]
    values, at = [], 0
    while at < len(data):
        end = data.find(b"\n", at, at + 79)
        end = min(at + 79, len(data)) if end < 0 else end + 1
        m = re.match(rb"[ \t\n\v\f\r]*([+-]?)([0-9]*)", data[at:end])
        value = int(m.group(2)) if m.group(2) else 0
        values.append(-value if m.group(1) == b"-" else value)
        at = end
    return values + [0] * max(0, 2 - len(values))


def no_screen_environment(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(extra)
    return env


def show_and_check(test, scratch, name):
    """Runs pelpaint in a terminal that shows every pel, checks the picture in both
    palettes against what the file's records make of the screen, and the way out."""
    expected = expected_screen(file_values(scratch.read(name)))
    # The Linux console's half blocks, one pel to each half; no questions to the terminal.
    env = no_screen_environment(COLORTERM="truecolor", TERM="linux", LC_ALL="C.UTF-8",
                                PELPAINT_TERMINAL="blocks")
    term = Pty([PELPAINT, name], scratch.path, modes=unusual_modes(), env=env,
               size=ONE_PEL_A_HALF_CELL)
    test.addCleanup(term.close)
    screen = TerminalScreen(columns=320, rows=100)
    fed = [0]

    def shows(palette):
        text = term.text()
        screen.feed(text[fed[0]:])
        fed[0] = len(text)
        return not wrong_pels(screen.pels, expected, palette)

    for palette in (0, 1):
        if not wait_until(lambda: shows(palette), timeout=30):
            wrong = wrong_pels(screen.pels, expected, palette)
            test.fail(f"palette {palette}: {len(wrong)} pels wrong, first {wrong[:5]}")
        term.send(b" ")
    test.assertEqual(term.wait(timeout=30), 0)
    test.assertEqual(screen.outside, [])
    test.assertEqual(screen.other_text, b"")
    test.assertEqual(term.stty(), term.before)
