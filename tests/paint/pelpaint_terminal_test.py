"""pelpaint drawing in a terminal (no window system): a pseudo-terminal whose output is
replayed on a small terminal model, so the test sees the cells as a user would; and the
terminal handed back exactly as it was, after a normal run and after Ctrl-C at a key wait."""
import os
import signal
import unittest

import screen_model as model
from program_run import Scratch, no_screen_environment, program
from pty_session import Pty
from record_model import image_file
from terminal_screen import UPPER_HALF, PtyScreen, nearest_of_256, xterm_colour

PELPAINT = program("pelpaint")
QUADRANTS = image_file(model.COLUMNS, model.ROWS, model.quadrants)
HANDED_BACK = b"\x1b[?25h\x1b[?1049l"  # the cursor shown, the alternate screen left


class TerminalRun(PtyScreen):
    """pelpaint on a pseudo-terminal of a given size, read through a terminal screen."""

    def __init__(self, folder, columns=80, rows=24, colorterm="truecolor", typed_ahead=b"",
                 extra_env=None):
        env = no_screen_environment()
        env.pop("COLORTERM", None)
        if colorterm:
            env["COLORTERM"] = colorterm
        env.update(extra_env or {})
        term = Pty([PELPAINT, "image.img"], folder, columns=columns, rows=rows,
                   typed_ahead=typed_ahead, env=env)
        super().__init__(term, columns, rows)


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
        self.scratch = Scratch()
        self.addCleanup(self.scratch.__exit__)
        self.scratch.write("image.img", QUADRANTS)

    def start(self, **options):
        run = TerminalRun(self.scratch.path, **options)
        self.addCleanup(run.term.close)
        return run

    def expect_picture(self, run, palette, depth=24):
        shown = run.until(lambda screen: not wrong_cells(screen, palette, depth))
        self.assertTrue(shown, wrong_cells(run.look(), palette, depth)[:10])

    def finish(self, run):
        """The exit status, once the program has ended and handed the screen back."""
        status = run.term.wait()
        run.term.expect(HANDED_BACK)
        return status

    def expect_handed_back(self, run):
        screen = run.look()
        self.assertFalse(screen.alternate)
        self.assertTrue(screen.cursor_shown)
        text = run.term.text()
        self.assertTrue(text.endswith(HANDED_BACK), text[-40:])
        self.assertEqual(run.term.stty(), run.term.before)

    def test_picture_in_both_palettes_then_the_terminal_as_before(self):
        run = self.start()
        self.expect_picture(run, 0)
        self.assertTrue(run.look().alternate)
        self.assertFalse(run.look().cursor_shown)
        left, top, width, height = run.look().picture()
        # 80 x 24 cells, each twice as tall as wide: 48 half cells down, so 64 across for 4:3.
        self.assertEqual((left, top, width, height), (8, 0, 64, 24))
        run.term.send(b"x")
        self.expect_picture(run, 1)
        run.term.send(b"y")
        self.assertEqual(self.finish(run), 0)
        self.expect_handed_back(run)

    def test_256_colours_when_the_terminal_has_no_24_bit_colour(self):
        run = self.start(colorterm="")
        self.expect_picture(run, 0, depth=256)
        self.assertNotIn(b"38;2;", run.term.text())
        run.term.send(b"x")
        self.expect_picture(run, 1, depth=256)
        run.term.send(b"y")
        self.assertEqual(self.finish(run), 0)

    def test_resize_draws_the_picture_again_to_fit(self):
        run = self.start()
        self.expect_picture(run, 0)
        run.resize(120, 40)
        os.kill(run.term.proc.pid, signal.SIGWINCH)
        # 40 rows are 80 half cells down, so 106.7 across: the height is what limits.
        self.assertTrue(run.until(lambda screen: (screen.picture() or (0,) * 4)[2:] == (107, 40)),
                        run.look().picture())
        self.expect_picture(run, 0)
        run.term.send(b"xy")
        self.assertEqual(self.finish(run), 0)
        self.expect_handed_back(run)

    def test_ctrl_c_at_a_key_wait_hands_the_terminal_back(self):
        run = self.start()
        self.expect_picture(run, 0)
        os.kill(run.term.proc.pid, signal.SIGINT)
        self.assertEqual(self.finish(run), -signal.SIGINT)
        self.expect_handed_back(run)

    def test_a_display_that_cannot_be_reached_falls_back_to_the_terminal(self):
        # An ssh session may carry a DISPLAY whose server is long gone.
        number = next(n for n in range(500, 600) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        run = self.start(extra_env={"DISPLAY": ":%d" % number})
        self.expect_picture(run, 0)
        run.term.send(b"xy")
        self.assertEqual(self.finish(run), 0)
        self.expect_handed_back(run)

    def test_a_cursor_key_typed_ahead_ends_both_waits_and_leaves_nothing(self):
        run = self.start(typed_ahead=b"\x1b[A")
        self.assertEqual(self.finish(run), 0)
        self.expect_handed_back(run)
        # Whatever the program left unread would now come before this line.
        run.term.send(b"next\n")
        self.assertEqual(os.read(run.term.slave, 100), b"next\n")


if __name__ == "__main__":
    unittest.main()
