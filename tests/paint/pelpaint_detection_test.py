# SPDX-License-Identifier: MIT
"""Which picture pelpaint chooses for a terminal. A fake terminal on the master side of a
pseudo-terminal answers pelpaint's start-up questions as a given terminal would (or, like
a terminal over a dead line, not at all), and the test reads what kind of picture comes
back; keys typed while the questions are out must still count."""
import fcntl
import os
import shutil
import time
import unittest

import screen_model as model
from program_run import Scratch, no_screen_environment, program
from pty_session import Pty
from record_model import image_file

PELPAINT = program("pelpaint")
QUESTIONS = (b"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[?2;1;0S\x1b[16t\x1b[14t"
             b"\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m\x1b[c")


def through_tmux(sequence):
    return b"\x1bPtmux;" + sequence.replace(b"\x1b", b"\x1b\x1b") + b"\x1b\\"


# Inside tmux the questions go through its passthrough, and tmux is asked its own device
# attributes after them.
TMUX_QUESTIONS = through_tmux(QUESTIONS) + b"\x1b[c"


KITTY_ANSWERS = [b"\x1b_Gi=31;OK\x1b\\", b"\x1b[6;20;10t", b"\x1b[4;480;800t", b"\x1b[?62;c"]
# xterm answers the window questions only when allowed to; the kernel's pixel size stands in.
XTERM_SIXEL_ANSWERS = [b"\x1b[?2;0;1000;1000S", b"\x1b[?63;1;2;4;6;9;15;22c"]

# 80 x 24 cells of 10 x 20 pixels: kitty's picture is 640 x 480 from column 9 (inside tmux
# the whole area, black around, from the top left cell); a sixel picture has 23 rows of
# the 24, 800 x 460 pixels, drawn from the top left cell.
KITTY_FRAME = b"\x1b[1;9H\x1b_Ga=T,f=24,o=z,s=640,v=480,i=1,C=1,"
SIXEL_FRAME = b'\x1b[1;1H\x1bP0;1;0q"1;1;800;460'
ITERM2_FRAME = b"\x1b[1;1H\x1b]1337;File=inline=1;width=800px;height=460px;"
PIXEL_FRAMES = (b"\x1b_Ga=T", b"\x1bP0;1;0q", b"\x1b]1337;File=")
CELLS = b"\x1b[48;2;0;170;0m"  # a cell of palette 0's green: the character picture

HANDED_BACK = b"\x1b[?25h\x1b[?1049l"
TMUX = {"TMUX": "/tmp/tmux-0/default,1234,0", "TERM": "screen-256color"}


def nothing_left_unread(term):
    """What the program left in the terminal's input: it would go to the shell next."""
    flags = fcntl.fcntl(term.slave, fcntl.F_GETFL)
    fcntl.fcntl(term.slave, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    try:
        return os.read(term.slave, 100)
    except BlockingIOError:
        return b""
    finally:
        fcntl.fcntl(term.slave, fcntl.F_SETFL, flags)


class Detection(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.__exit__)
        self.scratch.write("image.img", image_file(model.COLUMNS, model.ROWS, model.quadrants))

    def run_terminal(self, extra_env, answers, typed=b"xy", asked=QUESTIONS, pixels=(0, 0),
                     typed_ahead=b""):
        """pelpaint on a fake terminal of 80 x 24 cells (pixels: the kernel's pixel size)
        that answers the questions, when asked the way `asked` shows them, with `answers`
        (None: nothing at all); `typed` goes out before the first answer and after it, as
        keys pressed meanwhile. Returns the terminal once pelpaint has ended, and how long
        it ran; self.since_answers is how long it ran on after the answers went out (its
        start, slow under an emulator, left out)."""
        env = no_screen_environment(TERM="xterm-256color", COLORTERM="truecolor",
                                    LC_ALL="C.UTF-8")
        for name in ("TMUX", "TERM_PROGRAM", "LC_TERMINAL", "PELPAINT_TERMINAL"):
            env.pop(name, None)
        env.update(extra_env)
        started = time.monotonic()
        term = Pty([PELPAINT, "image.img"], self.scratch.path, env=env, columns=80, rows=24,
                   pixel_width=pixels[0], pixel_height=pixels[1], typed_ahead=typed_ahead)
        self.addCleanup(term.close)
        if asked is not None:
            term.expect(asked)
            replies = list(answers or [])
            half = len(typed) // 2
            term.send(typed[:half] + b"".join(replies[:1]) + typed[half:] + b"".join(replies[1:]))
        answered = time.monotonic()
        if not typed and not typed_ahead:
            term.expect(b"\x1b[?2026l")  # the first frame
            term.send(b"xy")
        # Otherwise the keys typed before the answers end both waits.
        self.assertEqual(term.wait(), 0, term.text()[-300:])
        term.expect(HANDED_BACK)
        self.assertEqual(nothing_left_unread(term), b"")
        ended = time.monotonic()
        self.since_answers = ended - answered if asked is not None else None
        return term, ended - started

    def expect_pixels(self, term, frame):
        self.assertIn(frame, term.text())
        self.assertNotIn(CELLS, term.text())

    def expect_cells(self, term):
        self.assertIn(CELLS, term.text())
        for frame in PIXEL_FRAMES:
            self.assertNotIn(frame, term.text())

    def test_each_terminal_gets_its_picture(self):
        cases = [
            ("kitty", {}, KITTY_ANSWERS, {}, KITTY_FRAME),
            ("xterm with sixel", {}, XTERM_SIXEL_ANSWERS, {"pixels": (800, 480)}, SIXEL_FRAME),
            # kitty speaks both: its own protocol comes first.
            ("kitty with sixel", {}, KITTY_ANSWERS[:3] + [b"\x1b[?62;4c"], {}, KITTY_FRAME),
            ("iTerm2", {"TERM_PROGRAM": "iTerm.app"}, [b"\x1b[?62;22c"],
             {"pixels": (800, 480)}, ITERM2_FRAME),
            ("no graphics", {}, [b"\x1b[?62;1;6c"], {"pixels": (800, 480)}, None),
            ("tmux passing graphics on", TMUX, KITTY_ANSWERS, {"asked": TMUX_QUESTIONS},
             b"\x1b[1;1H" + through_tmux(b"\x1b_Ga=T,f=24,o=z,s=800,v=480,i=1,C=1,")[:-2]),
        ]
        for name, env, answers, options, frame in cases:
            with self.subTest(name):
                term, _ = self.run_terminal(env, answers, **options)
                if frame is None:
                    self.expect_cells(term)
                else:
                    self.expect_pixels(term, frame)

    def test_no_answer_gives_characters_after_a_second(self):
        term, took = self.run_terminal({}, None)
        self.expect_cells(term)
        # The keys were typed at once; the waits had them only after the time out.
        self.assertGreaterEqual(took, 0.9)

    def test_tmux_answering_only_for_itself_gives_characters_at_once(self):
        # tmux keeps its passthrough to itself unless allowed, and keeps the outer
        # terminal's answers: only its own device attributes come back, and end the wait
        # (which otherwise lasts the whole second).
        term, _ = self.run_terminal(TMUX, [b"\x1b[?1;2c"], asked=TMUX_QUESTIONS)
        self.expect_cells(term)
        self.assertLess(self.since_answers, 0.9)

    @unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
    def test_inside_real_tmux_the_start_waits_no_second(self):
        # tmux 3.3 as it comes (no passthrough allowed) inside a terminal that answers
        # nothing: pelpaint times its own run there, keys typed at once.
        self.scratch.write("tmux.conf", b"set -g status off\n")
        inner = "s=$(date +%%s%%N); env -u TMUX_PANE '%s' image.img; r=$?; e=$(date +%%s%%N); " \
            "echo $r $(( (e - s) / 1000000 )) > took" % PELPAINT
        env = no_screen_environment(TERM="xterm-256color", LC_ALL="C.UTF-8")
        for name in ("TMUX", "COLORTERM", "PELPAINT_TERMINAL"):
            env.pop(name, None)
        term = Pty(["tmux", "-S", "tmux.socket", "-f", "tmux.conf", "new-session",
                    "sh", "-c", inner], self.scratch.path, env=env, columns=80, rows=24)
        self.addCleanup(term.close)
        term.until(lambda: len(term.text()) > 0)  # tmux has started
        term.send(b"xy")
        self.assertEqual(term.wait(), 0)
        status, took_ms = self.scratch.read("took").split()
        self.assertEqual(status, b"0")
        # Without an answer to end it the probe alone takes a second.
        self.assertLess(int(took_ms), 900)

    def test_colours_the_terminal_keeps_override_the_environment(self):
        # Plain xterm says TERM=xterm and no COLORTERM, yet keeps 24-bit colours; mlterm
        # keeps a palette index whatever COLORTERM claims.
        brown_24bit = b"\x1b[48;2;170;85;0m"
        brown_basic = b"\x1b[43m"
        cases = [
            ("xterm", {"TERM": "xterm", "COLORTERM": ""},
             [b"\x1bP1$r0;48:2::1:2:3m\x1b\\", b"\x1b[?64;1;2;6c"], brown_24bit),
            ("no answer", {"TERM": "xterm", "COLORTERM": ""}, [b"\x1bP0$r\x1b\\", b"\x1b[?62c"],
             brown_basic),
            ("mlterm", {}, [b"\x1bP1$r0;48;5;16m\x1b\\", b"\x1b[?63;1;2c"], b"\x1b[48;5;130m"),
        ]
        for name, env, answers, brown in cases:
            with self.subTest(name):
                term, _ = self.run_terminal(env, answers, pixels=(800, 480))
                self.assertIn(brown, term.text())

    def test_hostile_sizes_are_not_believed(self):
        # kitty graphics and cells of 2000 x 2000 pixels: the cell size is not taken, and
        # with no other size known the picture is in characters.
        answers = [b"\x1b_Gi=31;OK\x1b\\", b"\x1b[6;2000;2000t", b"\x1b[4;99999;99999t",
                   b"\x1b[?62;c"]
        term, _ = self.run_terminal({}, answers)
        self.expect_cells(term)
        # The kernel's pixel fields at their largest are not believed either; the
        # answered cell size is then used.
        term, _ = self.run_terminal({}, KITTY_ANSWERS, pixels=(65535, 65535))
        self.expect_pixels(term, KITTY_FRAME)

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
                term, _ = self.run_terminal(env, None, typed=b"", asked=None, pixels=(800, 480))
                self.assertNotIn(QUESTIONS, term.text())
                if frame is None:
                    self.expect_cells(term)
                else:
                    self.expect_pixels(term, frame)


if __name__ == "__main__":
    unittest.main()
