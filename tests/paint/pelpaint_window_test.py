# SPDX-License-Identifier: MIT
"""pelpaint in a real window under a private Xvfb: the pels and sample dots on the screen,
both palettes, the keys, the letterbox, full screen, screenshots, closing the window and
Ctrl+C, also while the image file stalls, and the way to X11 past an unreachable Wayland."""
import errno
import os
import resource
import signal
import subprocess
import sys
import time
import unittest

import screen_model as model
import xvfb_session
from png_file import read_png
from program_run import Scratch, program
from pty_session import PATIENCE, Pty
from record_model import image_file

PELPAINT = program("pelpaint")
SKIPPED = 77  # tells CTest the test was skipped

EXAMPLE = b"2\r\n1\r\n3\r\n0\r\n"  # the 2 x 1 example: colour 3, then colour 0
PATTERN = image_file(16, 16, lambda x, y: (x // 2 + y) % 4)
QUADRANTS = image_file(320, 200, model.quadrants)


def blocked_signals(pid):
    """Thread id -> the signals it blocks, for every thread of a running process."""
    threads = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as f:
            mask = next(int(line.split()[1], 16) for line in f if line.startswith("SigBlk:"))
        threads[int(task)] = {n for n in range(1, 65) if mask & (1 << (n - 1))}
    return threads


def shown(pels, palette):
    """The pixels of a screenshot of these pels."""
    return [[model.PALETTES[palette][n] for n in row] for row in pels]


class StalledFile:
    """An image file on a FIFO: its first `stall_at` bytes arrive, the rest only on go_on()."""

    def __init__(self, path, data, stall_at):
        os.mkfifo(path)
        self.path, self.data, self.stall_at, self.fd = path, data, stall_at, -1

    def start(self, proc):
        """Opens the writing end once the program has the FIFO open, and writes up to the
        stall."""
        deadline = time.monotonic() + PATIENCE
        while self.fd < 0:
            try:
                self.fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO or proc.poll() is not None or \
                        time.monotonic() > deadline:
                    raise
                time.sleep(0.01)
        os.set_blocking(self.fd, True)
        self.write(self.data[:self.stall_at])

    def write(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.fd, view):]

    def go_on(self):
        self.write(self.data[self.stall_at:])
        self.close()

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


# The quadrants' first half of rows arrives, then the first digit of the next record.
QUADRANTS_HALF = image_file(320, 100, model.quadrants).replace(b"100\r\n", b"200\r\n", 1)
assert QUADRANTS.startswith(QUADRANTS_HALF + b"3")
EDGES = [(0, 0), (319, 0), (0, 199), (159, 99), (160, 99), (159, 100), (160, 100), (319, 199),
         (80, 50), (240, 150)]
INTERRUPTED = (-signal.SIGINT, 128 + signal.SIGINT)  # killed by SIGINT, or its exit status


class WindowRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = xvfb_session.Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.__exit__)
        self.procs = []
        self.addCleanup(self.stop_all)

    def stop_all(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
            proc.communicate()

    def start(self, image, stdin=subprocess.DEVNULL, env=None, preexec_fn=None):
        self.scratch.write("image.img", image)
        proc = subprocess.Popen([PELPAINT, "image.img"], cwd=self.scratch.path,
                                env=env or self.x.env, stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        self.procs.append(proc)
        return proc, self.x.wait_for_window(proc)

    def start_stalled(self):
        """pelpaint on a FIFO that stalls in the middle of the quadrants' row 100."""
        fifo = StalledFile(self.scratch.file("image.fifo"), QUADRANTS, len(QUADRANTS_HALF) + 1)
        self.addCleanup(fifo.close)
        proc = subprocess.Popen([PELPAINT, "image.fifo"], cwd=self.scratch.path, env=self.x.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.procs.append(proc)
        fifo.start(proc)
        window = self.x.wait_for_window(proc)
        # Up to the last pel before the stall, so every pel that arrived is drawn.
        self.expect_shown(window, QUADRANTS_HALF, 0, EDGES + [(319, 99)])
        return proc, window, fifo

    def title(self, window):
        return self.x.tool("xdotool", "getwindowname", str(window)).strip()

    def screenshot_pels(self, name):
        width, height, pixels = read_png(self.scratch.read(name))
        self.assertEqual((width, height), (320, 200))
        return pixels

    def settled_pids(self):
        """The programs behind what the window shows. Not the X server: each screenshot
        takes some of its processor time."""
        return [proc.pid for proc in self.procs]

    def mismatches(self, window, pels, palette, points):
        """Screen points whose colour is not what the pels in this palette show, and what
        was seen: the screen and the window's place."""
        screen_width, _, pixels = self.x.screen_pixels()

        def at(x, y):
            i = (y * screen_width + x) * 3
            return tuple(pixels[i:i + 3])
        wx, wy, width, height = self.x.geometry(window)
        left, top, w, h = model.letterbox(width, height)
        wrong = []
        for column, row in points:
            px = wx + int(left + (column + 0.5) * w / model.COLUMNS)
            py = wy + int(top + (row + 0.5) * h / model.ROWS)
            want = model.PALETTES[palette][pels[row][column]]
            if at(px, py) != want:
                wrong.append(((column, row), at(px, py), want))
        # The letterbox and the border show the background colour, black.
        for px, py in ((wx + 1, wy + 1), (wx + width - 2, wy + height - 2)):
            if (px - wx < left or px - wx >= left + w or py - wy < top or py - wy >= top + h) \
                    and at(px, py) != model.BLACK:
                wrong.append((("border", px, py), at(px, py), model.BLACK))
        return wrong, (pixels, (wx, wy, width, height))

    def expect_shown(self, window, image, palette, points=None):
        pels = model.screen(image)
        if points is None:
            points = [(c, r) for r in range(20) for c in range(20)] + [(319, 199), (200, 100)]
        last = xvfb_session.poll_shown(lambda: self.mismatches(window, pels, palette, points),
                                       self.settled_pids())
        self.assertEqual(last, [], "pels not as the rules say (first 10): %r" % last[:10])

    def expect_end(self, proc, window):
        try:
            out, err = proc.communicate(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            self.fail("pelpaint did not end")
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(out or b"", b"")  # None when it went to a terminal
        self.assertEqual(self.x.windows_of(proc.pid), [])

    def test_two_by_one_example_in_both_palettes(self):
        proc, window = self.start(EXAMPLE)
        self.expect_shown(window, EXAMPLE, 0)
        self.x.key(window, "space")
        self.expect_shown(window, EXAMPLE, 1)
        self.assertIsNone(proc.poll())
        self.x.key(window, "Return")
        self.expect_end(proc, window)

    def test_pattern_of_all_four_codes_and_two_keys_at_once(self):
        proc, window = self.start(PATTERN)
        self.expect_shown(window, PATTERN, 0)
        self.x.key(window, "a", "b")  # the second key ends the second wait as well
        self.expect_end(proc, window)

    def test_cursor_key_gives_two_characters_and_ends_both_waits(self):
        proc, window = self.start(PATTERN)
        self.expect_shown(window, PATTERN, 0)
        self.x.key(window, "Up")
        self.expect_end(proc, window)

    def test_screenshots_and_full_screen_are_not_keys(self):
        proc, window = self.start(PATTERN)
        self.expect_shown(window, PATTERN, 0)
        self.x.key(window, "F12")
        self.x.key(window, "F12")
        for name in ("pelpaint-001.png", "pelpaint-002.png"):
            path = self.scratch.file(name)
            self.assertTrue(xvfb_session.poll(lambda: os.path.exists(path)), name)
        self.assertEqual(self.screenshot_pels("pelpaint-001.png"),
                         shown(model.screen(PATTERN), 0))
        # Compressed: the old stored (uncompressed) files took over 16000 bytes.
        self.assertLess(len(self.scratch.read("pelpaint-001.png")), 2000)

        # The toggle, twice, is no key for the waits.
        self.x.key(window, "alt+Return")
        self.x.key(window, "alt+Return")
        self.expect_shown(window, PATTERN, 0)
        self.assertIsNone(proc.poll())
        self.x.key(window, "space")
        self.expect_shown(window, PATTERN, 1)
        self.x.key(window, "space")
        self.expect_end(proc, window)

    def test_a_screenshot_that_cannot_be_written_whole_leaves_no_file(self):
        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (20, 20))

        proc, window = self.start(QUADRANTS, preexec_fn=small_files)
        self.expect_shown(window, QUADRANTS, 0, EDGES)
        self.x.key(window, "F12")
        self.assertTrue(xvfb_session.poll(
            lambda: self.title(window) == "pelpaint - the screenshot was not saved"),
            self.title(window))
        self.assertEqual(self.scratch.names(), ["image.img"])
        self.x.key(window, "space", "space")
        self.expect_end(proc, window)

    def test_resized_window_keeps_the_picture_four_to_three(self):
        proc, window = self.start(QUADRANTS)
        self.expect_shown(window, QUADRANTS, 0, EDGES)
        for width, height in ((1000, 500), (400, 700)):
            self.resize(window, width, height)
            self.expect_shown(window, QUADRANTS, 0, EDGES)
        self.x.key(window, "space", "space")
        self.expect_end(proc, window)

    def picture_box(self, window):
        """Left, top, width, height in the window of the pixels in palette 0's green."""
        width, height, pixels = self.x.screen_pixels()
        wx, wy, ww, wh = self.x.geometry(window)
        green = bytes(model.PALETTES[0][1])
        rows = [y for y in range(wy, wy + wh)
                if green in pixels[(y * width + wx) * 3:(y * width + wx + ww) * 3]]
        if not rows:
            return None
        row = pixels[(rows[0] * width + wx) * 3:(rows[0] * width + wx + ww) * 3]
        columns = [i // 3 for i in range(0, len(row), 3) if row[i:i + 3] == green]
        return columns[0], rows[0] - wy, columns[-1] + 1 - columns[0], len(rows)

    def test_window_scale_is_a_whole_multiple_wherever_one_fits(self):
        # Every pel the same size, black around; below 320 x 240 the largest 4:3 fit.
        proc, window = self.start(image_file(320, 200, lambda x, y: 1))
        # All of the window on the screen, so that all of it is in the screenshots.
        self.x.tool("xdotool", "windowmove", "--sync", str(window), "0", "0")
        for size, box in (((1000, 500), (180, 10, 640, 480)), ((1280, 1000), (0, 20, 1280, 960)),
                          ((500, 300), (90, 30, 320, 240)), ((300, 200), (16, 0, 267, 200))):
            self.resize(window, *size)
            self.assertTrue(xvfb_session.poll(lambda: self.picture_box(window) == box),
                            (size, self.picture_box(window)))
        self.x.key(window, "space", "space")
        self.expect_end(proc, window)

    def resize(self, window, width, height):
        self.x.tool("xdotool", "windowsize", "--sync", str(window), str(width), str(height))
        self.expect_geometry(window, lambda geometry: geometry[2:] == (width, height))

    def expect_geometry(self, window, wanted):
        def look():
            geometry = self.x.geometry(window)
            return [] if wanted(geometry) else [geometry], geometry
        last = xvfb_session.poll_shown(look, self.settled_pids())
        self.assertEqual(last, [], "the window's place and size")

    def full_screen(self, window, image):
        """Alt+Enter on a bare X server: no window manager, yet the window covers the screen
        and shows the whole picture; Alt+Enter again gives back the window as it was."""
        before = self.x.geometry(window)
        self.x.key(window, "alt+Return")
        self.expect_geometry(window, lambda geometry: geometry == (0, 0, 1280, 1024))
        self.expect_shown(window, image, 0, EDGES)
        self.x.key(window, "alt+Return")
        self.expect_geometry(window, lambda geometry: geometry == before)
        self.expect_shown(window, image, 0, EDGES)

    def test_full_screen_without_a_window_manager_shows_the_whole_picture(self):
        proc, window = self.start(QUADRANTS)
        self.expect_shown(window, QUADRANTS, 0, EDGES)
        self.full_screen(window, QUADRANTS)
        self.x.key(window, "space", "space")
        self.expect_end(proc, window)

    def test_window_answers_while_the_file_stalls(self):
        proc, window, fifo = self.start_stalled()
        # F12: the screenshot appears while nothing more arrives.
        self.x.key(window, "F12")
        self.assertTrue(xvfb_session.poll(lambda: self.scratch.exists("pelpaint-001.png")))
        self.assertTrue(xvfb_session.poll(lambda: "saved" in self.title(window)))
        self.assertEqual(self.screenshot_pels("pelpaint-001.png"),
                         shown(model.screen(QUADRANTS_HALF), 0))
        # Repainted at a new size, full screen and back.
        self.resize(window, 1000, 600)
        self.expect_shown(window, QUADRANTS_HALF, 0, EDGES)
        self.full_screen(window, QUADRANTS_HALF)
        self.assertIsNone(proc.poll())
        # Keys typed meanwhile wait for the waits; the rest of the file completes the picture.
        self.x.key(window, "a")
        fifo.go_on()
        self.expect_shown(window, QUADRANTS, 1, EDGES)
        self.x.key(window, "b")
        self.expect_end(proc, window)

    def test_closing_the_window_while_the_file_stalls_ends_at_once(self):
        proc, window, _fifo = self.start_stalled()
        self.x.close_window(window)
        self.expect_end(proc, window)

    def test_ctrl_c_in_the_window_ends_at_once_with_the_terminal_handed_back(self):
        self.scratch.write("image.img", PATTERN)
        for stalled in (False, True):
            for ignored in ((), (signal.SIGINT,)):
                with self.subTest(stalled=stalled, sigint_ignored=bool(ignored)):
                    if stalled:
                        fifo = StalledFile(self.scratch.file("image.fifo"), QUADRANTS,
                                           len(QUADRANTS_HALF) + 1)
                        self.addCleanup(fifo.close)
                    name = "image.fifo" if stalled else "image.img"
                    # The terminal as standard input and output: its keys are watched.
                    with Pty([PELPAINT, name], self.scratch.path, env=self.x.env,
                             ignore=ignored) as term:
                        self.procs.append(term.proc)
                        if stalled:
                            fifo.start(term.proc)
                        window = self.x.wait_for_window(term.proc)
                        self.expect_shown(window, QUADRANTS_HALF if stalled else PATTERN, 0,
                                          EDGES if stalled else None)
                        term.wait_changed()
                        self.x.key(window, "ctrl+c")
                        status = term.wait()
                        self.assertIn(status, (128 + signal.SIGINT,) if ignored else INTERRUPTED)
                        self.assertEqual(term.stty(), term.before)
                        self.assertEqual(self.x.windows_of(term.proc.pid), [])
                    if stalled:
                        fifo.close()
                        os.unlink(fifo.path)

    def test_wayland_out_of_reach_is_not_tried(self):
        not_a_folder = self.scratch.file("runtime-file")
        self.scratch.write("runtime-file", b"")
        empty_folder = self.scratch.file("runtime")
        os.mkdir(empty_folder)
        for runtime in (None, not_a_folder, empty_folder):
            with self.subTest(XDG_RUNTIME_DIR=runtime):
                env = {k: v for k, v in self.x.env.items() if k != "XDG_RUNTIME_DIR"}
                env["WAYLAND_DISPLAY"] = "wayland-0"
                if runtime is not None:
                    env["XDG_RUNTIME_DIR"] = runtime
                # With X11 there, the window opens on it.
                proc, window = self.start(PATTERN, env=env)
                self.expect_shown(window, PATTERN, 0)
                self.x.key(window, "space", "space")
                out, err = proc.communicate(timeout=PATIENCE)
                self.assertEqual((proc.returncode, out, err), (0, b"", b""))
                # Without it, pelpaint goes on without a window, quietly.
                env["DISPLAY"] = ":%d" % (os.getpid() % 1000 + 5000)
                proc = subprocess.run([PELPAINT, "image.img"], cwd=self.scratch.path, env=env,
                                      input=b"xy", capture_output=True, timeout=PATIENCE)
                self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, b"", b""))

    def test_the_window_libraries_are_loaded_only_for_a_window(self):
        # The dynamic loader names on standard error every library it loads, dlopen's too.
        def loaded(err):
            names = set()
            for line in err.decode(errors="replace").splitlines():
                if "file=" in line:
                    names.add(line.split("file=")[1].split()[0])
            return sorted(n for n in names if n.startswith(("libSDL2", "libX11.")))

        with_window = dict(self.x.env, LD_DEBUG="files")
        proc, window = self.start(PATTERN, env=with_window)
        self.expect_shown(window, PATTERN, 0)
        self.x.key(window, "space", "space")
        _, err = proc.communicate(timeout=PATIENCE)
        self.assertEqual(loaded(err), ["libSDL2-2.0.so.0", "libX11.so.6"])

        without = {k: v for k, v in with_window.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        proc = subprocess.run([PELPAINT, "image.img"], cwd=self.scratch.path, env=without,
                              input=b"xy", capture_output=True, timeout=PATIENCE)
        self.assertEqual((proc.returncode, proc.stdout), (0, b""))
        self.assertIn(b"file=libpng16.so.16", proc.stderr)  # the loader did report
        self.assertEqual(loaded(proc.stderr), [])

    def test_closing_the_window_ends_the_program_at_once(self):
        proc, window = self.start(PATTERN)
        self.expect_shown(window, PATTERN, 0)
        self.x.close_window(window)
        self.expect_end(proc, window)

    def test_libraries_print_nothing_on_the_terminal_while_the_window_opens(self):
        # Mesa asked to talk (as libdecor does unasked under Wayland): the console stays
        # pelpaint's own.
        proc, window = self.start(EXAMPLE, env=dict(self.x.env, LIBGL_DEBUG="verbose"))
        self.x.key(window, "space", "space")
        out, err = proc.communicate(timeout=PATIENCE)
        self.assertEqual((proc.returncode, out, err), (0, b"", b""))

    def test_a_window_destroyed_by_another_client_ends_as_a_close(self):
        # As a close, quietly: no Xlib error text, the status a close gives.
        for image in (PATTERN, None):
            with self.subTest("at the key wait" if image else "while the file stalls"):
                if image:
                    proc, window = self.start(image)
                    self.expect_shown(window, image, 0)
                else:
                    proc, window, _ = self.start_stalled()
                self.x.tool("xdotool", "windowclose", str(window))
                out, err = proc.communicate(timeout=PATIENCE)
                self.assertEqual((proc.returncode, out, err), (0, b"", b""))

    def test_the_window_systems_threads_leave_the_signals_to_the_main_thread(self):
        # The terminal's handlers must run where they hand the terminal back.
        proc, window = self.start(PATTERN)
        self.expect_shown(window, PATTERN, 0)
        handled = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE,
                   signal.SIGTSTP, signal.SIGCONT)
        for thread, blocked in blocked_signals(proc.pid).items():
            if thread != proc.pid:
                self.assertEqual([s for s in handled if s not in blocked], [], thread)
        self.assertFalse(blocked_signals(proc.pid)[proc.pid] & set(handled))
        self.x.key(window, "space", "space")
        self.expect_end(proc, window)

    def test_keys_typed_in_the_terminal_count_too(self):
        self.scratch.write("image.img", PATTERN)
        # Keys are watched on a terminal that is both standard input and output.
        with Pty([PELPAINT, "image.img"], self.scratch.path, env=self.x.env) as term:
            self.procs.append(term.proc)
            window = self.x.wait_for_window(term.proc)
            self.expect_shown(window, PATTERN, 0)
            term.send(b"x")
            self.expect_shown(window, PATTERN, 1)
            term.send(b"y")
            self.expect_end(term.proc, window)
            self.assertEqual(term.stty(), term.before)
            self.assertEqual(term.text(), b"")


if __name__ == "__main__":
    if not xvfb_session.available():
        print("SKIPPED: Xvfb is not installed (scripts/install-deps.sh installs it)")
        sys.exit(SKIPPED)
    unittest.main()
