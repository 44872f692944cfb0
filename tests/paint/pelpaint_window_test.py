"""pelpaint in a real window under a private Xvfb: the pels and sample dots on the screen,
both palettes, the keys, the letterbox, full screen, screenshots and closing the window."""
import os
import signal
import subprocess
import sys
import unittest
import zlib

import screen_model as model
import xvfb_session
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


def decode_png(data):
    """Width, height, palette and pels of a 2-bit indexed PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks = 8, {}
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        assert zlib.crc32(kind + body) == int.from_bytes(data[at + 8 + length:at + 12 + length], "big")
        chunks[kind] = chunks.get(kind, b"") + body
        at += 12 + length
    width, height = int.from_bytes(chunks[b"IHDR"][:4], "big"), int.from_bytes(chunks[b"IHDR"][4:8], "big")
    assert chunks[b"IHDR"][8:10] == bytes([2, 3])
    palette = [tuple(chunks[b"PLTE"][i:i + 3]) for i in range(0, len(chunks[b"PLTE"]), 3)]
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = 1 + width // 4
    pels = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0
        pels.append([(line[1 + x // 4] >> (6 - 2 * (x % 4))) & 3 for x in range(width)])
    return width, height, palette, pels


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

    def start(self, image, stdin=subprocess.DEVNULL):
        self.scratch.write("image.img", image)
        proc = subprocess.Popen([PELPAINT, "image.img"], cwd=self.scratch.path, env=self.x.env,
                                stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(proc)
        return proc, self.x.wait_for_window(proc)

    def mismatches(self, window, pels, palette, points):
        """Screen points whose colour is not what the pels in this palette show."""
        at = self.x.screenshot()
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
        return wrong

    def expect_shown(self, window, image, palette, points=None):
        pels = model.screen(image)
        if points is None:
            points = [(c, r) for r in range(20) for c in range(20)] + [(319, 199), (200, 100)]
        last = []

        def check():
            last[:] = self.mismatches(window, pels, palette, points)
            return not last
        xvfb_session.poll(check)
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
        width, height, palette, pels = decode_png(self.scratch.read("pelpaint-001.png"))
        self.assertEqual((width, height), (320, 200))
        self.assertEqual(palette, list(model.PALETTES[0]))
        self.assertEqual(pels, model.screen(PATTERN))

        # Full screen needs a window manager, which a bare X server lacks; what can be seen
        # here is that the toggle, twice, is no key for the waits.
        self.x.key(window, "alt+Return")
        self.x.key(window, "alt+Return")
        self.expect_shown(window, PATTERN, 0)
        self.assertIsNone(proc.poll())
        self.x.key(window, "space")
        self.expect_shown(window, PATTERN, 1)
        self.x.key(window, "space")
        self.expect_end(proc, window)

    def test_resized_window_keeps_the_picture_four_to_three(self):
        proc, window = self.start(QUADRANTS)
        edges = [(0, 0), (319, 0), (0, 199), (159, 99), (160, 99), (159, 100), (160, 100),
                 (319, 199), (80, 50), (240, 150)]
        self.expect_shown(window, QUADRANTS, 0, edges)
        for width, height in ((1000, 500), (400, 700)):
            self.x.tool("xdotool", "windowsize", "--sync", str(window), str(width), str(height))
            self.assertTrue(xvfb_session.poll(lambda: self.x.geometry(window)[2:] == (width, height)))
            self.expect_shown(window, QUADRANTS, 0, edges)
        self.x.key(window, "space", "space")
        self.expect_end(proc, window)

    def test_closing_the_window_ends_the_program_at_once(self):
        proc, window = self.start(PATTERN)
        self.expect_shown(window, PATTERN, 0)
        self.x.close_window(window)
        self.expect_end(proc, window)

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
