# SPDX-License-Identifier: MIT
"""What the robustness tests share beyond tests/support: the scans they run, a count file
that drains as it fills, and pelpaint checked pel by pel on a terminal that shows every pel."""

import os
import re
import select
import threading

import screen_model
from program_run import no_screen_environment, program
from pty_session import Pty, unusual_modes, wait_until
from terminal_screen import PtyScreen

PELGRIND = program("pelgrind")
PELPAINT = program("pelpaint")

# Console output as a terminal shows it (line feeds become CR LF).
PROMPT_END = b"Otherwise just push <return> to continue :\r\n"

# A scan that takes minutes even on many cores: every pel is the point -0.75 + 0.0032i,
# which escapes only after 983 iterations (no cycle for a kernel to cut short). Run it with
# a CountSink, or its counts fill the disk.
LONG_SCAN = ["-0.75", "0.0032", "32767", "32767", "0"]
# A scan that ends at once, so the program is soon waiting at its prompt.
SHORT_SCAN = ["0", "0", "4", "3", "0"]

PROGRESS = re.compile(rb"Processing for line ([0-9]+) is complete\r\n")


def last_complete_line(text):
    """The number of the last progress line shown whole (the output may stop mid-line)."""
    lines = PROGRESS.findall(text)
    return int(lines[-1]) if lines else 0


def expect_progress_past(term, line, start):
    """Waits for a progress line numbered line + 3 or more after offset start; returns the
    offset after it. Not line + 3 itself: a signal key (Ctrl-Z, Ctrl-C) makes the terminal
    discard the output not yet read (NOFLSH is off), so the lines written just before it
    may never show."""
    found = []

    def seen():
        for match in PROGRESS.finditer(term.text(), start):
            if int(match.group(1)) >= line + 3:
                found.append(match.end())
                return True
        return False

    if not term.until(seen):
        raise AssertionError(f"no progress line past {line + 2} seen; output ends "
                             f"{term.text()[-300:]!r}")
    return found[0]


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


# A terminal of 320 x 100 cells whose cells are 10 x 24 pixels: with two pels to a cell and
# the picture 4:3, pelpaint then shows every pel of the screen in a half cell of its own.
ONE_PEL_A_HALF_CELL = dict(columns=320, rows=100, pixel_width=3200, pixel_height=2400)


def wrong_pels(shown, expected, palette):
    """The pels whose colour on the terminal is not that of the expected colour number."""
    colours = screen_model.PALETTES[palette]
    return [(x, y) for y in range(screen_model.ROWS) for x in range(screen_model.COLUMNS)
            if shown.get((x, y)) != colours[expected[y][x]]]


def wait_for_picture(view, expected, palette):
    """Waits until the PtyScreen view shows the expected colour numbers in a palette."""
    if not view.until(lambda screen: not wrong_pels(screen.pels(), expected, palette)):
        wrong = wrong_pels(view.look().pels(), expected, palette)
        raise AssertionError(f"palette {palette}: {len(wrong)} pels wrong, first {wrong[:5]}")


def one_pel_a_half_cell_view(term):
    return PtyScreen(term, ONE_PEL_A_HALF_CELL["columns"], ONE_PEL_A_HALF_CELL["rows"])


def show_and_check(test, scratch, name, picture=None):
    """Runs pelpaint in a terminal that shows every pel, checks the picture in both
    palettes against what the file's records (or those of picture, the bytes the file
    starts with) make of the screen, and the way out."""
    expected = screen_model.screen(scratch.read(name) if picture is None else picture)
    # The Linux console's half blocks, one pel to each half; no questions to the terminal.
    env = no_screen_environment(COLORTERM="truecolor", TERM="linux", LC_ALL="C.UTF-8",
                                PELPAINT_TERMINAL="blocks")
    term = Pty([PELPAINT, name], scratch.path, modes=unusual_modes(), env=env,
               **ONE_PEL_A_HALF_CELL)
    test.addCleanup(term.close)
    view = one_pel_a_half_cell_view(term)
    for palette in (0, 1):
        wait_for_picture(view, expected, palette)
        term.send(b" ")
    test.assertEqual(term.wait(), 0)
    screen = view.look()
    test.assertEqual(screen.outside, [])
    test.assertEqual(screen.other_text, b"")
    test.assertEqual(term.stty(), term.before)


def hidden_files(folder):
    """The names in a folder that start with a dot: the temporary pictures."""
    return [n for n in os.listdir(folder) if n.startswith(".")]


class HeldBanding:
    """pelgrind held half way through its banding, its temporary picture written in part:
    the count file is a FIFO that this holds open after giving it half the counts, so the
    banding waits for the rest. term is the Pty pelgrind runs on."""

    ARGUMENTS = ["-2", "-1.25", "12", "9", "2.5"]

    def __init__(self, test, scratch, out_file="out.img", ignore=()):
        sink = CountSink(scratch)
        self.term = Pty([PELGRIND, *self.ARGUMENTS, out_file], scratch.path, ignore=ignore)
        test.addCleanup(self.term.close)
        self.term.expect(PROMPT_END)
        sink.close()  # the scan has closed its end
        self.term.send(b"\r")
        # The banding opens the FIFO for reading once there is a writer.
        writer = []
        if not wait_until(lambda: self._open_writer(scratch, writer)):
            raise AssertionError("pelgrind never opened the count file for its banding")
        self.writer = writer[0]
        test.addCleanup(self.close)
        pels = int(self.ARGUMENTS[2]) * int(self.ARGUMENTS[3])
        os.write(self.writer, b"0\r\n" * (pels // 2))
        self.term.expect(b"Band boundries are : \r\n")
        folder = os.path.dirname(scratch.file(out_file))
        if not wait_until(lambda: hidden_files(folder)):
            raise AssertionError("pelgrind never made its temporary picture")

    def finish(self):
        """Gives the banding the counts it still lacks; it then ends."""
        pels = int(self.ARGUMENTS[2]) * int(self.ARGUMENTS[3])
        os.write(self.writer, b"0\r\n" * (pels - pels // 2))
        self.close()

    def close(self):
        if self.writer >= 0:
            os.close(self.writer)
            self.writer = -1

    @staticmethod
    def _open_writer(scratch, writer):
        try:
            writer.append(os.open(scratch.file("mandtemp.dat"), os.O_WRONLY | os.O_NONBLOCK))
            return True
        except OSError:  # no reader yet
            return False
