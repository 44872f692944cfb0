"""pelpaint drawing in a terminal (no window system): a pseudo-terminal whose output is
replayed on a small terminal model, so the test sees the cells as a user would; and the
terminal handed back exactly as it was, after a normal run and after Ctrl-C at a key wait."""
import functools
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paint_model as model  # noqa: E402
from pel_run import Pty, program, scratch  # noqa: E402

PELPAINT = program("pelpaint")
UPPER_HALF = "\u2580"
QUADRANTS = model.image_file(320, 200, model.quadrants)


def xterm_colour(n):
    """The colour of index n (16 to 255) of the usual 256-colour palette."""
    if n >= 232:
        v = 8 + 10 * (n - 232)
        return (v, v, v)
    n -= 16
    level = [0, 95, 135, 175, 215, 255]
    return (level[n // 36], level[n // 6 % 6], level[n % 6])


@functools.lru_cache(maxsize=None)
def nearest_of_256(colour):
    return min(range(16, 256),
               key=lambda n: sum((a - b) ** 2 for a, b in zip(colour, xterm_colour(n))))


class TerminalModel:
    """Just enough of a terminal: cursor moves, erase, colours, half blocks, the
    alternate screen and the cursor's visibility."""

    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows
        self.cells = {}
        self.alternate = False
        self.cursor_shown = True
        self.row = self.column = 0
        self.fg = self.bg = None
        self.pending = b""

    def feed(self, data):
        data = self.pending + data
        self.pending = b""
        i = 0
        while i < len(data):
            c = data[i]
            if c == 0x18:  # CAN: abandon a sequence
                i += 1
            elif c == 0x1B:
                if i + 1 >= len(data):
                    self.pending = data[i:]
                    return
                if data[i + 1] != ord("["):
                    i += 2
                    continue
                j = i + 2
                while j < len(data) and not 0x40 <= data[j] <= 0x7E:
                    j += 1
                if j >= len(data):
                    self.pending = data[i:]
                    return
                self.control(data[i + 2:j].decode(), chr(data[j]))
                i = j + 1
            elif c >= 0x80:
                length = 3 if c >= 0xE0 else 2
                if i + length > len(data):
                    self.pending = data[i:]
                    return
                self.put(data[i:i + length].decode())
                i += length
            elif c >= 0x20:
                self.put(chr(c))
                i += 1
            else:
                i += 1

    def put(self, char):
        self.cells[(self.row, self.column)] = (char, self.fg, self.bg)
        self.column = min(self.column + 1, self.columns - 1)

    def control(self, params, final):
        if params.startswith("?"):
            on = final == "h"
            if params == "?1049":
                self.alternate = on
                self.cells = {}
            elif params == "?25":
                self.cursor_shown = on
        elif final == "H":
            row, _, column = params.partition(";")
            self.row, self.column = int(row or 1) - 1, int(column or 1) - 1
        elif final == "J" and params == "2":
            self.cells = {}
        elif final == "m":
            values = [int(v) for v in params.split(";")] if params else [0]
            while values:
                v = values.pop(0)
                if v == 0:
                    self.fg = self.bg = None
                elif v in (38, 48):
                    kind = values.pop(0)
                    if kind == 2:
                        colour = tuple(values[:3])
                        del values[:3]
                    else:
                        colour = xterm_colour(values.pop(0))
                    if v == 38:
                        self.fg = colour
                    else:
                        self.bg = colour

    def picture(self):
        """The box of half-block cells: left, top, width, height in cells."""
        places = [p for p, cell in self.cells.items() if cell[0] == UPPER_HALF]
        if not places:
            return None
        rows = [p[0] for p in places]
        columns = [p[1] for p in places]
        return min(columns), min(rows), max(columns) - min(columns) + 1, max(rows) - min(rows) + 1


class TerminalRun(Pty):
    """pelpaint on a pseudo-terminal of a given size, read through a terminal model."""

    def __init__(self, folder, columns=80, rows=24, colorterm="truecolor", typed_ahead=b"",
                 extra_env=None):
        self.terminal = TerminalModel(columns, rows)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "COLORTERM")}
        if colorterm:
            env["COLORTERM"] = colorterm
        env.update(extra_env or {})
        super().__init__(PELPAINT, ["image.img"], folder, typed_ahead=typed_ahead, env=env,
                         size=(columns, rows))

    def resize(self, columns, rows):
        super().resize(columns, rows)
        self.terminal.columns, self.terminal.rows = columns, rows

    def took(self, data):
        super().took(data)
        self.terminal.feed(data)

    def until(self, check, timeout=20):
        """Reads until check() holds, looking again only when something new was shown."""
        deadline = time.monotonic() + timeout
        while not check():
            seen = len(self.shown)
            while len(self.shown) == seen:
                if time.monotonic() > deadline:
                    return False
                self.read(0.05)
            while self.read(0.02):  # the rest of the frame, before looking again
                pass
        return True


def wrong_cells(terminal, palette, depth):
    """Cells well inside a quadrant that do not show its colour: each half cell covers
    pels near (column, row) = its place scaled from the picture box to 320 x 200."""
    box = terminal.picture()
    if box is None:
        return ["no picture"]
    left, top, width, height = box
    wrong = []
    for j in range(height):
        for i in range(width):
            for half in (0, 1):
                x0, x1 = i * 320 / width, (i + 1) * 320 / width
                y0, y1 = (2 * j + half) * 100 / height, (2 * j + half + 1) * 100 / height
                if x0 < 161 < x1 + 1 or y0 < 101 < y1 + 1:
                    continue  # near the middle lines: a mixture
                want = model.PALETTES[palette][model.quadrants(int(x0), int(y0))]
                if depth == 256:
                    want = xterm_colour(nearest_of_256(want))
                char, fg, bg = terminal.cells.get((top + j, left + i), (None, None, None))
                got = fg if half == 0 else bg
                if char != UPPER_HALF or got != want:
                    wrong.append(((i, j, half), char, got, want))
    return wrong


class TerminalRuns(unittest.TestCase):
    def setUp(self):
        self.folder = scratch()
        self.addCleanup(self.folder.cleanup)
        with open(os.path.join(self.folder.name, "image.img"), "wb") as f:
            f.write(QUADRANTS)

    def start(self, **options):
        run = TerminalRun(self.folder.name, **options)
        self.addCleanup(run.close)
        return run

    def expect_picture(self, run, palette, depth=24):
        shown = run.until(lambda: not wrong_cells(run.terminal, palette, depth))
        self.assertTrue(shown, wrong_cells(run.terminal, palette, depth)[:10])

    def expect_handed_back(self, run):
        self.assertFalse(run.terminal.alternate)
        self.assertTrue(run.terminal.cursor_shown)
        self.assertTrue(run.shown.endswith(b"\x1b[?25h\x1b[?1049l"), run.shown[-40:])
        self.assertEqual(run.stty(), run.modes_before)

    def test_picture_in_both_palettes_then_the_terminal_as_before(self):
        run = self.start()
        self.expect_picture(run, 0)
        self.assertTrue(run.terminal.alternate)
        self.assertFalse(run.terminal.cursor_shown)
        left, top, width, height = run.terminal.picture()
        # 80 x 24 cells, each twice as tall as wide: 48 half cells down, so 64 across for 4:3.
        self.assertEqual((left, top, width, height), (8, 0, 64, 24))
        os.write(run.master, b"x")
        self.expect_picture(run, 1)
        os.write(run.master, b"y")
        self.assertEqual(run.finish(), 0)
        self.expect_handed_back(run)

    def test_256_colours_when_the_terminal_has_no_24_bit_colour(self):
        run = self.start(colorterm="")
        self.expect_picture(run, 0, depth=256)
        self.assertNotIn(b"38;2;", run.shown)
        os.write(run.master, b"x")
        self.expect_picture(run, 1, depth=256)
        os.write(run.master, b"y")
        self.assertEqual(run.finish(), 0)

    def test_resize_draws_the_picture_again_to_fit(self):
        run = self.start()
        self.expect_picture(run, 0)
        run.resize(120, 40)
        os.kill(run.proc.pid, signal.SIGWINCH)
        # 40 rows are 80 half cells down, so 106.7 across: the height is what limits.
        self.assertTrue(run.until(lambda: run.terminal.picture()[2:] == (107, 40)),
                        run.terminal.picture())
        self.expect_picture(run, 0)
        os.write(run.master, b"xy")
        self.assertEqual(run.finish(), 0)
        self.expect_handed_back(run)

    def test_ctrl_c_at_a_key_wait_hands_the_terminal_back(self):
        run = self.start()
        self.expect_picture(run, 0)
        os.kill(run.proc.pid, signal.SIGINT)
        self.assertEqual(run.finish(), -signal.SIGINT)
        self.expect_handed_back(run)

    def test_a_display_that_cannot_be_reached_falls_back_to_the_terminal(self):
        # An ssh session may carry a DISPLAY whose server is long gone.
        number = next(n for n in range(500, 600) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        run = self.start(extra_env={"DISPLAY": ":%d" % number})
        self.expect_picture(run, 0)
        os.write(run.master, b"xy")
        self.assertEqual(run.finish(), 0)
        self.expect_handed_back(run)

    def test_a_cursor_key_typed_ahead_ends_both_waits_and_leaves_nothing(self):
        run = self.start(typed_ahead=b"\x1b[A")
        self.assertEqual(run.finish(), 0)
        self.expect_handed_back(run)
        # Whatever the program left unread would now come before this line.
        os.write(run.master, b"next\n")
        self.assertEqual(os.read(run.slave, 100), b"next\n")


if __name__ == "__main__":
    unittest.main()
