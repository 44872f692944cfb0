# SPDX-License-Identifier: MIT
"""Just enough of a terminal to read what pelpaint's terminal display draws: cursor moves,
erase, 24-bit and 256-colour SGR, the alternate screen, the cursor's visibility and the
picture's characters: quadrants, half blocks and spaces, each cell's 2 x 2 sub-cells showing
its foreground or its background. Anything drawn outside the terminal's cells, and any text
that is not a picture character, is recorded."""
import functools
import re

UPPER_HALF = "\u2580"
# The picture's characters by the sub-cells in the foreground: bit 0 upper left, 1 upper
# right, 2 lower left, 3 lower right (the half blocks are 3, 12 and the full block 15).
QUADRANT_MASKS = {ch: mask for mask, ch in enumerate(
    " \u2598\u259d\u2580\u2596\u258c\u259e\u259b\u2597\u259a\u2590\u259c\u2584\u2599\u259f\u2588")}
_PICTURE_BYTES = {ch.encode() for ch in QUADRANT_MASKS}

_TOKEN = re.compile(rb"\x1b\[([0-9;?]*)([@-~])|\x1b[^\[]|[\xc0-\xdf][\x80-\xbf]"
                    rb"|[\xe0-\xef][\x80-\xbf]{2}|[\x00-\xff]", re.S)
_COMPLETE_ESCAPE = re.compile(rb"\x1b(\[[0-9;?]*[@-~]|[^\[])", re.S)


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
    """The 256-colour index nearest to an (red, green, blue) colour."""
    return min(range(16, 256),
               key=lambda n: sum((a - b) ** 2 for a, b in zip(colour, xterm_colour(n))))


class TerminalScreen:
    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows
        self.cells = {}  # (row, column) -> (character, foreground, background)
        self.outside = []  # (column, row) of characters put outside the terminal
        self.other_text = bytearray()  # everything but escape sequences and half blocks
        self.alternate = False
        self.cursor_shown = True
        self.row = self.column = 0
        self.fg = self.bg = None
        self._pending = b""

    def feed(self, data):
        data = self._pending + data
        # A sequence or a character cut off at the end waits for the rest.
        cut = len(data)
        esc = data.rfind(b"\x1b", max(0, cut - 64))
        if esc >= 0 and not _COMPLETE_ESCAPE.match(data, esc):
            cut = esc
        for back in (1, 2):
            if cut - back >= 0 and data[cut - back] >= 0xC0 and \
                    back < (3 if data[cut - back] >= 0xE0 else 2):
                cut -= back
                break
        self._pending = data[cut:]
        for m in _TOKEN.finditer(data, 0, cut):
            token = m.group(0)
            if m.group(2) is not None:
                self._control(m.group(1).decode(), m.group(2).decode())
            elif token.startswith(b"\x1b") or token == b"\x18":  # CAN abandons a sequence
                continue
            else:
                if token not in _PICTURE_BYTES:
                    self.other_text += token
                if token[0] >= 0x20:
                    self._put(token.decode("utf-8", "replace"))

    def _put(self, char):
        if 0 <= self.row < self.rows and 0 <= self.column < self.columns:
            self.cells[(self.row, self.column)] = (char, self.fg, self.bg)
        else:
            self.outside.append((self.column, self.row))
        self.column += 1

    def _control(self, params, final):
        if params.startswith("?"):
            on = final == "h"
            if params == "?1049":
                self.alternate = on
                self.cells = {}
            elif params == "?25":
                self.cursor_shown = on
            return  # other private modes: synchronised output
        numbers = [int(p) if p else 0 for p in params.split(";")] if params else []
        if final == "H":
            self.row = (numbers[0] if numbers else 1) - 1
            self.column = (numbers[1] if len(numbers) > 1 else 1) - 1
        elif final == "J" and numbers == [2]:
            self.cells = {}
        elif final == "m":
            numbers = numbers or [0]
            i = 0
            while i < len(numbers):
                kind = numbers[i]
                if kind in (38, 48) and numbers[i + 1 : i + 2] == [2]:
                    colour, i = tuple(numbers[i + 2 : i + 5]), i + 5
                elif kind in (38, 48) and numbers[i + 1 : i + 2] == [5]:
                    colour, i = xterm_colour(numbers[i + 2]), i + 3
                else:
                    if kind == 0:
                        self.fg = self.bg = None
                    i += 1
                    continue
                if kind == 38:
                    self.fg = colour
                else:
                    self.bg = colour

    def sub_cell(self, row, column, sx, sy):
        """The colour that sub-cell (sx, sy) of a cell shows; None if no picture is there."""
        char, fg, bg = self.cells.get((row, column), (None, None, None))
        mask = QUADRANT_MASKS.get(char)
        if mask is None:
            return None
        return fg if mask >> (2 * sy + sx) & 1 else bg

    def pels(self):
        """(column, row) of every pel shown by half-block cells (the left sub-cells, one pel
        each) -> its (red, green, blue)."""
        shown = {}
        for (row, column) in self.cells:
            for sy in (0, 1):
                colour = self.sub_cell(row, column, 0, sy)
                if colour is not None:
                    shown[(column, 2 * row + sy)] = colour
        return shown

    def picture(self):
        """The box of the picture's cells: left, top, width, height in cells; None if none."""
        places = [p for p, cell in self.cells.items() if cell[0] in QUADRANT_MASKS]
        if not places:
            return None
        rows = [p[0] for p in places]
        columns = [p[1] for p in places]
        return min(columns), min(rows), max(columns) - min(columns) + 1, max(rows) - min(rows) + 1


class PtyScreen:
    """A TerminalScreen of a Pty's size, brought up to date with what the program has shown
    each time it is looked at."""

    def __init__(self, term, columns, rows):
        self.term = term
        self.screen = TerminalScreen(columns, rows)
        self._fed = 0

    def look(self):
        text = self.term.text()
        self.screen.feed(text[self._fed:])
        self._fed = len(text)
        return self.screen

    def until(self, check):
        """Waits until check(screen) holds; returns whether it did."""
        return self.term.until(lambda: check(self.look()))

    def resize(self, columns, rows):
        self.term.resize(columns=columns, rows=rows)
        self.screen.columns, self.screen.rows = columns, rows
