# SPDX-License-Identifier: MIT
"""A private X server for a test: Xvfb on a free display number, and the few X tools the
tests drive it with (xdotool for windows and keys, ImageMagick's import for screenshots)."""
import ctypes
import os
import shutil
import subprocess
import time

from pty_session import PATIENCE, TIME_SCALE

TOOLS = ("xdotool", "import")
# What a window shows, once it and the processor time of the programs behind it have not
# changed for this long while they all sleep, is all they will show until something more
# happens.
SETTLED = 5.0 * TIME_SCALE


def available():
    return shutil.which("Xvfb") is not None


class Xvfb:
    def __init__(self, width=1280, height=1024):
        missing = [t for t in TOOLS if shutil.which(t) is None]
        if missing:
            raise RuntimeError("missing X tools (scripts/install-deps.sh installs them): %s"
                               % " ".join(missing))
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode()
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env["DISPLAY"] = self.display

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10 * TIME_SCALE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def tool(self, *args, timeout=PATIENCE, check=True):
        return subprocess.run(list(args), env=self.env, capture_output=True, timeout=timeout,
                              check=check).stdout.decode()

    def windows_of(self, pid):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                env=self.env, capture_output=True, timeout=PATIENCE)
        return [int(w) for w in result.stdout.split()]

    def wait_for_window(self, proc, timeout=PATIENCE):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = self.windows_of(proc.pid)
            if windows:
                return windows[0]
            if proc.poll() is not None:
                raise AssertionError("pelpaint ended (%s) before its window showed" % proc.returncode)
            time.sleep(0.05)
        raise AssertionError("no window within %d s" % timeout)

    def geometry(self, window):
        """x, y, width, height of a window on the screen."""
        values = {}
        for line in self.tool("xdotool", "getwindowgeometry", "--shell", str(window)).split():
            key, _, value = line.partition("=")
            values[key] = int(value)
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def screen_pixels(self):
        """The whole screen: width, height and its pixels, three bytes (r, g, b) each."""
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                              env=self.env, capture_output=True, timeout=PATIENCE, check=True).stdout
        magic, size, maxval, pixels = data.split(b"\n", 3)
        assert magic == b"P6" and maxval == b"255", (magic, maxval)
        width, height = (int(v) for v in size.split())
        return width, height, pixels

    def screenshot(self):
        """The whole screen, as a function (x, y) -> (r, g, b)."""
        width, _, pixels = self.screen_pixels()

        def at(x, y):
            i = (y * width + x) * 3
            return tuple(pixels[i:i + 3])
        return at

    def key(self, window, *keys):
        self.tool("xdotool", "windowfocus", "--sync", str(window))
        self.tool("xdotool", "key", *keys)

    def close_window(self, window):
        """Asks the window to close the way a window manager does (WM_DELETE_WINDOW)."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_long * 24)]  # an XEvent is 24 longs at least

        dpy = x11.XOpenDisplay(self.display.encode())
        assert dpy, "cannot open " + self.display
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
        x11.XCloseDisplay(dpy)


def asleep_and_processor_time(pids):
    """Whether every one of the processes sleeps (or has ended), and the processor time, in
    clock ticks, that each has used so far."""
    asleep, used = True, []
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                # After the command's name: state, then ten fields, then user and system time.
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            used.append(None)
            continue
        asleep = asleep and fields[0] in "STZt"
        used.append(int(fields[11]) + int(fields[12]))
    return asleep, used


def poll_shown(look, pids, timeout=PATIENCE, every=0.05):
    """Calls look() until it finds nothing wrong; look returns its findings and what it saw.
    Gives up, before timeout, once what it saw and the processor time of pids have not
    changed for SETTLED seconds while all of them sleep. Returns the last findings."""
    deadline = time.monotonic() + timeout
    still_since, last = time.monotonic(), None
    while True:
        findings, seen = look()
        if not findings:
            return findings
        now = time.monotonic()
        asleep, used = asleep_and_processor_time(pids)
        if not asleep or (seen, used) != last:
            still_since, last = now, (seen, used)
        if now - still_since > SETTLED or now > deadline:
            return findings
        time.sleep(every)


def poll(check, timeout=PATIENCE, every=0.05):
    """Calls check() until it returns a true value; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(every)
