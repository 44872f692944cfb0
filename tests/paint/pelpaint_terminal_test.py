# SPDX-License-Identifier: MIT
"""pelpaint drawing in a terminal (no window system): a pseudo-terminal whose output is
replayed on a small terminal model, so the test sees the cells as a user would; and the
terminal handed back exactly as it was, after a normal run and after Ctrl-C at a key wait.
The picture here is the character one (quadrants in a UTF-8 locale); which picture a
terminal gets is pelpaint_detection_test.py's."""
import os
import signal
import unittest

import screen_model as model
from program_run import Scratch, no_screen_environment, program
from pty_session import Pty
from record_model import image_file
from terminal_screen import PtyScreen, nearest_of_256, xterm_colour

PELPAINT = program("pelpaint")
QUADRANTS = image_file(model.COLUMNS, model.ROWS, model.quadrants)
HANDED_BACK = b"\x1b[?25h\x1b[?1049l"  # the cursor shown, the alternate screen left


class TerminalRun(PtyScreen):
    """pelpaint on a pseudo-terminal of a given size, read through a terminal screen."""

    def __init__(self, folder, columns=80, rows=24, colorterm="truecolor", typed_ahead=b"",
                 extra_env=None, image="image.img"):
        env = no_screen_environment(TERM="xterm-256color", LC_ALL="C.UTF-8",
                                    PELPAINT_TERMINAL="blocks")
        env.pop("COLORTERM", None)
        if colorterm:
            env["COLORTERM"] = colorterm
        env.update(extra_env or {})
        term = Pty([PELPAINT, image], folder, columns=columns, rows=rows,
                   typed_ahead=typed_ahead, env=env)
        super().__init__(term, columns, rows)


def wrong_cells(terminal, palette, depth):
    """Sub-cells well inside a quadrant of the picture that do not show its colour: each
    covers the pels near its place scaled from the picture box to 320 x 200."""
    box = terminal.picture()
    if box is None:
        return ["no picture"]
    left, top, width, height = box
    wrong = []
    for j in range(height):
        for i in range(width):
            for sy in (0, 1):
                for sx in (0, 1):
                    x0, x1 = (2 * i + sx) * 160 / width, (2 * i + sx + 1) * 160 / width
                    y0, y1 = (2 * j + sy) * 100 / height, (2 * j + sy + 1) * 100 / height
                    if x0 < 161 < x1 + 1 or y0 < 101 < y1 + 1:
                        continue  # near the middle lines: a mixture
                    want = model.PALETTES[palette][model.quadrants(int(x0), int(y0))]
                    if depth == 256:
                        want = xterm_colour(nearest_of_256(want))
                    got = terminal.sub_cell(top + j, left + i, sx, sy)
                    if got != want:
                        wrong.append(((i, j, sx, sy), got, want))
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

    def test_a_stalled_file_shows_what_has_arrived(self):
        # 120000 bytes (the first 125 rows, all colour 2), then nothing until the test has
        # seen them: every cell over those rows is palette 0's red while the file stalls.
        os.mkfifo(self.scratch.file("image.fifo"))
        run = self.start(image="image.fifo")
        writer = os.open(self.scratch.file("image.fifo"), os.O_WRONLY)
        self.addCleanup(os.close, writer)
        os.write(writer, b"320\r\n200\r\n")
        with os.fdopen(os.dup(writer), "wb") as data:
            data.write(b"2\r\n" * (320 * 125))
        red = model.PALETTES[0][2]

        def arrived_rows_shown(screen):
            # The picture is 64 x 24 cells from column 8, 25 pels to 3 cells down: the
            # first 14 cell rows are all red.
            return all(screen.sub_cell(row, column, sx, sy) == red
                       for row in range(14) for column in range(8, 72)
                       for sy in (0, 1) for sx in (0, 1))
        self.assertTrue(run.until(arrived_rows_shown))
        with os.fdopen(os.dup(writer), "wb") as data:
            data.write(b"2\r\n" * (320 * 75))
        run.term.send(b"xy")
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

    def test_without_utf8_only_spaces_in_colour(self):
        # LANG=C and a Latin-1 locale: no UTF-8 byte ever reaches the terminal.
        for locale in ("C", "en_US.ISO-8859-1"):
            with self.subTest(locale):
                run = self.start(extra_env={"LC_ALL": locale})
                run.term.expect(b"\x1b[48;2;0;170;0m ")  # green, as a coloured space
                run.term.send(b"xy")
                self.assertEqual(self.finish(run), 0)
                self.assertFalse(any(b >= 0x80 for b in run.term.text()))

    def test_no_picture_where_the_cursor_cannot_be_moved(self):
        # TERM unset or dumb: the waits read keys as with no terminal, and nothing is drawn.
        for term in (None, "dumb"):
            with self.subTest(term=term):
                env = no_screen_environment(PELPAINT_TERMINAL="")
                env.pop("TERM", None)
                if term:
                    env["TERM"] = term
                pty = Pty([PELPAINT, "image.img"], self.scratch.path, env=env)
                self.addCleanup(pty.close)
                pty.wait_changed()
                pty.send(b"xy")
                self.assertEqual(pty.wait(), 0)
                self.assertEqual(pty.text(), b"")
                self.assertEqual(pty.stty(), pty.before)

    def test_the_screen_is_cleared_on_leaving_for_terminals_without_an_alternate_one(self):
        run = self.start(extra_env={"TERM": "linux"})
        self.expect_picture(run, 0)
        run.term.send(b"xy")
        self.assertEqual(self.finish(run), 0)
        self.assertTrue(run.term.text().endswith(b"\x1b[H\x1b[2J" + HANDED_BACK))

    def test_a_cursor_key_typed_ahead_ends_both_waits_and_leaves_nothing(self):
        run = self.start(typed_ahead=b"\x1b[A")
        self.assertEqual(self.finish(run), 0)
        self.expect_handed_back(run)
        # Whatever the program left unread would now come before this line.
        run.term.send(b"next\n")
        self.assertEqual(os.read(run.term.slave, 100), b"next\n")


if __name__ == "__main__":
    unittest.main()
