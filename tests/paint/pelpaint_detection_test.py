"""Which picture pelpaint chooses for a terminal. A fake terminal on the master side of a
pseudo-terminal answers pelpaint's start-up questions as a given terminal would (or, like
a terminal over a dead line, not at all), and the test reads what kind of picture comes
back; keys typed while the questions are out must still count."""
import fcntl
import os
import struct
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paint_model as model  # noqa: E402
from pel_run import Pty, program, scratch  # noqa: E402

PELPAINT = program("pelpaint")
QUESTIONS = b"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[?2;1;0S\x1b[16t\x1b[14t\x1b[c"


def through_tmux(sequence):
    return b"\x1bPtmux;" + sequence.replace(b"\x1b", b"\x1b\x1b") + b"\x1b\\"


KITTY_ANSWERS = [b"\x1b_Gi=31;OK\x1b\\", b"\x1b[6;20;10t", b"\x1b[4;480;800t", b"\x1b[?62;c"]
# xterm answers the window questions only when allowed to; the kernel's pixel size stands in.
XTERM_SIXEL_ANSWERS = [b"\x1b[?2;0;1000;1000S", b"\x1b[?63;1;2;4;6;9;15;22c"]

# 80 x 24 cells of 10 x 20 pixels: kitty's picture is 640 x 480 from column 9; a sixel
# picture has 23 rows of the 24, 800 x 460 pixels, drawn from the top left cell.
KITTY_FRAME = b"\x1b[1;9H\x1b_Ga=T,f=24,o=z,s=640,v=480,i=1,C=1,"
SIXEL_FRAME = b'\x1b[1;1H\x1bP0;1;0q"1;1;800;460'
ITERM2_FRAME = b"\x1b[1;1H\x1b]1337;File=inline=1;width=800px;height=460px;"
PIXEL_FRAMES = (b"\x1b_Ga=T", b"\x1bP0;1;0q", b"\x1b]1337;File=")
CELLS = b"\x1b[48;2;0;170;0m"  # a cell of palette 0's green: the character picture

TMUX = {"TMUX": "/tmp/tmux-0/default,1234,0", "TERM": "screen-256color"}


class FakeTerminal(Pty):
    """Answers the questions, when they come, with `answers`; `typed` goes before the
    first answer and after the second, as keys pressed meanwhile. `asked` is what the
    questions look like on this line; None answers nothing."""

    def __init__(self, folder, env, answers, typed, asked=QUESTIONS, pixels=(0, 0),
                 typed_ahead=b""):
        self.answers, self.typed, self.asked, self.pixels = answers, typed, asked, pixels
        self.answered_at = None
        super().__init__(PELPAINT, ["image.img"], folder, env=env, size=(80, 24),
                         typed_ahead=typed_ahead)

    def resize(self, columns, rows):
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", rows, columns, *self.pixels))

    def took(self, data):
        super().took(data)
        if self.answered_at is None and self.asked is not None and self.asked in self.shown:
            self.answered_at = time.monotonic()
            half = len(self.typed) // 2
            replies = list(self.answers or [])
            out = self.typed[:half] + b"".join(replies[:1]) + self.typed[half:]
            out += b"".join(replies[1:])
            os.write(self.master, out)

    def nothing_left_unread(self):
        flags = fcntl.fcntl(self.slave, fcntl.F_GETFL)
        fcntl.fcntl(self.slave, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        try:
            return os.read(self.slave, 100)
        except BlockingIOError:
            return b""
        finally:
            fcntl.fcntl(self.slave, fcntl.F_SETFL, flags)


class Detection(unittest.TestCase):
    def setUp(self):
        self.folder = scratch()
        self.addCleanup(self.folder.cleanup)
        with open(os.path.join(self.folder.name, "image.img"), "wb") as f:
            f.write(model.image_file(320, 200, model.quadrants))

    def run_terminal(self, extra_env, answers, typed=b"xy", **options):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX", "TERM_PROGRAM", "LC_TERMINAL",
                            "PELPAINT_TERMINAL")}
        env.update(TERM="xterm-256color", COLORTERM="truecolor", LC_ALL="C.UTF-8")
        env.update(extra_env)
        term = FakeTerminal(self.folder.name, env, answers, typed, **options)
        self.addCleanup(term.close)
        started = time.monotonic()
        if not typed and not options.get("typed_ahead"):
            term.read_until(b"\x1b[?2026l")  # the first frame
            term.type(b"xy")
        # Otherwise the keys typed before the answers end both waits.
        self.assertEqual(term.finish(timeout=120), 0, term.shown[-300:])
        self.assertEqual(term.nothing_left_unread(), b"")
        self.assertTrue(term.shown.endswith(b"\x1b[?25h\x1b[?1049l"), term.shown[-60:])
        return term, time.monotonic() - started

    def expect_pixels(self, term, frame):
        self.assertIn(frame, term.shown)
        self.assertNotIn(CELLS, term.shown)

    def expect_cells(self, term):
        self.assertIn(CELLS, term.shown)
        for frame in PIXEL_FRAMES:
            self.assertNotIn(frame, term.shown)

    def test_each_terminal_gets_its_picture(self):
        cases = [
            ("kitty", {}, KITTY_ANSWERS, {}, KITTY_FRAME),
            ("xterm with sixel", {}, XTERM_SIXEL_ANSWERS, {"pixels": (800, 480)}, SIXEL_FRAME),
            # kitty speaks both: its own protocol comes first.
            ("kitty with sixel", {}, KITTY_ANSWERS[:3] + [b"\x1b[?62;4c"], {}, KITTY_FRAME),
            ("iTerm2", {"TERM_PROGRAM": "iTerm.app"}, [b"\x1b[?62;22c"],
             {"pixels": (800, 480)}, ITERM2_FRAME),
            ("no graphics", {}, [b"\x1b[?62;1;6c"], {"pixels": (800, 480)}, None),
            ("tmux passing graphics on", TMUX, KITTY_ANSWERS, {"asked": through_tmux(QUESTIONS)},
             through_tmux(b"\x1b_Ga=T,f=24,o=z,s=640,v=480,i=1,C=1,")[:-2]),
        ]
        for name, env, answers, options, frame in cases:
            with self.subTest(name):
                term, _ = self.run_terminal(env, answers, **options)
                if frame is None:
                    self.expect_cells(term)
                else:
                    self.expect_pixels(term, frame)

    def test_no_answer_gives_characters_after_a_second(self):
        cases = [
            ("a terminal that answers nothing", {}, {}),
            # tmux keeps its passthrough to itself unless allowed: nothing comes back.
            ("tmux keeping graphics back", TMUX, {"asked": through_tmux(QUESTIONS)}),
        ]
        for name, env, options in cases:
            with self.subTest(name):
                term, took = self.run_terminal(env, None, **options)
                self.expect_cells(term)
                self.assertIsNotNone(term.answered_at, "the questions were never asked")
                # The keys were typed at once; the waits had them only after the time out.
                self.assertGreaterEqual(took, 0.9)

    def test_a_cursor_key_typed_ahead_is_a_key_not_an_answer(self):
        # Up arrow gives two characters, a zero and its scan code: both waits end.
        term, _ = self.run_terminal({}, [b"\x1b[?62;1;6c"], typed=b"", typed_ahead=b"\x1b[A")
        self.expect_cells(term)

    def test_a_choice_in_the_environment_asks_nothing(self):
        cases = [
            ("kitty", {"PELPAINT_TERMINAL": "kitty"}, KITTY_FRAME),
            ("sixel", {"PELPAINT_TERMINAL": "sixel"}, SIXEL_FRAME),
            ("iterm2", {"PELPAINT_TERMINAL": "iterm2"}, ITERM2_FRAME),
            ("blocks", {"PELPAINT_TERMINAL": "blocks"}, None),
        ]
        for name, env, frame in cases:
            with self.subTest(name):
                term, _ = self.run_terminal(env, None, typed=b"", asked=None,
                                            pixels=(800, 480))
                self.assertNotIn(QUESTIONS, term.shown)
                if frame is None:
                    self.expect_cells(term)
                else:
                    self.expect_pixels(term, frame)


if __name__ == "__main__":
    unittest.main()
