# SPDX-License-Identifier: MIT
"""pelpaint in real terminal emulators under a private Xvfb, with no window system for
pelpaint itself: xterm as a VT340 (sixel; also large, where the sixel image is capped),
kitty (its graphics protocol), mlterm (sixel, and iTerm2's inline images when chosen), a
plain xterm (the character picture, in its own palette and in the CGA's), sakura (VTE:
characters in its cells' shape), and kitty inside tmux 3.3 (kitty's pictures through the
passthrough when chosen, also gone after Ctrl+C and Ctrl+Z; when asked, whatever the answers
that tmux passes on make of it). Each shows the picture the terminal chose for itself, the
character picture in the monitor's 4:3; a screenshot in each palette is checked at the
centre of every pel (of every sub-cell for characters) against the screen model, and keys
go in through xdotool. A terminal that is not installed is skipped; all missing: status 77.

With PEL_TERMINAL_SHOTS set to a folder, the palette 0 screenshot of each terminal's
window is kept there."""
import os
import re
import shlex
import shutil
import sys
import time
import unittest

import screen_model as model
import xvfb_session
from program_run import Scratch, program
from pty_session import PATIENCE, TIME_SCALE
from record_model import image_file

PELPAINT = program("pelpaint")
SKIPPED = 77
COLUMNS, ROWS = 100, 40  # each terminal's size in cells
# A screen that shows a picture and holds still this long is what the program made of it.
SETTLED = 5.0 * TIME_SCALE


def fine_pattern(column, row):
    """Neighbouring pels differ, so a pel shown one place off is caught; every edge holds
    colours 1 and 2, which mark where the picture is."""
    return (column + 2 * row) % 4


def blocks(column, row):
    """Blocks of 40 x 25 pels, for the character picture; black ones only inside."""
    bx, by = column // 40, row // 25
    if 2 <= bx <= 5 and 2 <= by <= 5 and (bx + by) % 2 == 0:
        return 0
    return 1 + (bx + by) % 3


def snap(v):
    """A channel within 2 of one of the CGA's levels, as that level: sixel registers hold
    whole percentages."""
    for level in (0x00, 0x55, 0xAA, 0xFF):
        if abs(v - level) <= 2:
            return level
    return v


SNAP = bytes(snap(v) for v in range(256))


class Screen:
    """One screenshot, channels snapped to the CGA's levels."""

    def __init__(self, x):
        self.width, self.height, pixels = x.screen_pixels()
        self.pixels = pixels.translate(SNAP)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def box_of(self, colours):
        """Left, top, right, bottom (inclusive) of the pixels of these colours; None if none."""
        targets = [bytes(c) for c in colours]
        stride = self.width * 3
        top = bottom = left = right = None
        for y in range(self.height):
            row = self.pixels[y * stride:(y + 1) * stride]
            first = last = None
            for t in targets:
                at = row.find(t)
                while at >= 0 and at % 3:
                    at = row.find(t, at + 1)
                if at >= 0:
                    first = at // 3 if first is None else min(first, at // 3)
                at = row.rfind(t)
                while at >= 0 and at % 3:
                    at = row.rfind(t, 0, at + 2)
                if at >= 0:
                    last = at // 3 if last is None else max(last, at // 3)
            if first is None:
                continue
            top = y if top is None else top
            bottom = y
            left = first if left is None else min(left, first)
            right = last if right is None else max(right, last)
        return None if top is None else (left, top, right, bottom)


def wrong_pels(screen, pels, palette):
    """The pel centres of the picture that do not show their colour: the picture is found
    by its colours 1 and 2, and must be a whole multiple of 320 x 240 pixels."""
    colours = model.PALETTES[palette]
    box = screen.box_of(colours[1:3])
    if box is None:
        return ["no picture"]
    left, top, right, bottom = box
    width, height = right - left + 1, bottom - top + 1
    if width % 320 or height * 4 != width * 3:
        return ["picture of %d x %d pixels at %d, %d" % (width, height, left, top)]
    wrong = []
    for r in range(model.ROWS):
        y = top + (2 * r + 1) * height // (2 * model.ROWS)
        for c in range(model.COLUMNS):
            x = left + (2 * c + 1) * width // (2 * model.COLUMNS)
            if screen.at(x, y) != colours[pels[r][c]]:
                wrong.append((c, r, screen.at(x, y), colours[pels[r][c]]))
    return wrong


def split_pels(pels, cells):
    """The pels [first, end) each of `cells` parts covers, as the character picture splits
    them."""
    parts = []
    for i in range(cells):
        first, end = i * pels // cells, (i + 1) * pels // cells
        if end <= first:
            first = (2 * i + 1) * pels // (2 * cells)
            end = first + 1
        parts.append((first, end))
    return parts


def most_common(pels, columns, rows):
    """The most common colour number of the pels; a tie goes to the lowest number."""
    counts = [0] * 4
    for r in range(*rows):
        for c in range(*columns):
            counts[pels[r][c]] += 1
    return counts.index(max(counts))


def wrong_sub_cells(screen, pels, palette, cell, checked=None):
    """The sub-cells (two by two to a cell) that do not show the most common colour of the
    pels they cover, in the cells whose sub-cells hold at most two colours (others are
    shown in the nearest two of theirs); and any sub-cell in a colour the screen does not
    hold. Each sub-cell is looked at in its centre."""
    colours = model.PALETTES[palette]
    box = screen.box_of(colours[1:3])
    if box is None:
        return ["no picture"]
    left, top, right, bottom = box
    cw, ch = cell
    if (right + 1 - left) % cw or (bottom + 1 - top) % ch:
        return ["picture box %s not whole cells" % (box,)]
    columns = split_pels(model.COLUMNS, 2 * (right + 1 - left) // cw)
    rows = split_pels(model.ROWS, 2 * (bottom + 1 - top) // ch)
    wrong = []
    for j in range(0, len(rows), 2):
        for i in range(0, len(columns), 2):
            subs = [(sx, sy, most_common(pels, columns[i + sx], rows[j + sy]))
                    for sy in (0, 1) for sx in (0, 1)]
            exact = len({n for _, _, n in subs}) <= 2
            for sx, sy, n in subs:
                x = left + (i // 2) * cw + (2 * sx + 1) * cw // 4
                y = top + (j // 2) * ch + (2 * sy + 1) * ch // 4
                shown = screen.at(x, y)
                if shown not in colours:
                    wrong.append((i + sx, j + sy, shown, "not a screen colour"))
                elif exact and shown != colours[n]:
                    wrong.append((i + sx, j + sy, shown, colours[n]))
                if checked is not None:
                    checked.append(exact)
    return wrong


def wrong_shape(screen, palette, cell):
    """The character picture must show the monitor's 4:3 to within the half cell its width
    is rounded by (a cell either way, for the sub-cells' own rounding)."""
    box = screen.box_of(model.PALETTES[palette][1:3])
    if box is None:
        return ["no picture"]
    width, height = box[2] + 1 - box[0], box[3] + 1 - box[1]
    if abs(3 * width - 4 * height) > 3 * cell[0]:
        return ["picture of %d x %d: aspect %.3f" % (width, height, width / height)]
    return []


def wrong_centre(screen, palette, window, text_rows, cell):
    """A sixel picture centred in the text area (the last row kept free) to within a cell."""
    box = screen.box_of(model.PALETTES[palette][1:3])
    if box is None:
        return ["no picture"]
    wx, wy, ww, _ = window
    width, height = box[2] + 1 - box[0], box[3] + 1 - box[1]
    left, top = box[0] - wx, box[1] - wy
    want_left, want_top = (ww - width) // 2, ((text_rows - 1) * cell[1] - height) // 2
    if abs(left - want_left) > cell[0] or abs(top - want_top) > cell[1]:
        return ["picture at %d, %d in the window, not about %d, %d" % (
            left, top, want_left, want_top)]
    return []


CGA_TEXT_COLOURS = ("#000000", "#AA0000", "#00AA00", "#AA5500", "#0000AA", "#AA00AA", "#00AAAA",
                    "#AAAAAA")

# resizes: the window can be resized from outside (xterm without a window manager keeps
# its size in cells and does not tell the program).
TERMINALS = {
    "xterm as a VT340 (sixel)": dict(
        program="xterm", pattern=fine_pattern, forms=("pixels",),
        argv=["xterm", "-b", "0", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340",
              "-xrm", "XTerm*numColorRegisters: 256", "-geometry", "%dx%d+0+0" % (COLUMNS, ROWS),
              "-e"]),
    "kitty (kitty graphics)": dict(
        program="kitty", pattern=fine_pattern, forms=("pixels",), resizes=True,
        env={"LIBGL_ALWAYS_SOFTWARE": "1"},
        argv=["kitty", "--config", "NONE", "-o", "initial_window_width=%dc" % COLUMNS,
              "-o", "initial_window_height=%dc" % ROWS, "-o", "remember_window_size=no"]),
    "mlterm (sixel)": dict(
        program="mlterm", pattern=fine_pattern, forms=("pixels",), resizes=True,
        argv=["mlterm", "--sb=false", "-g", "%dx%d+0+0" % (COLUMNS, ROWS), "-e"]),
    "mlterm (iTerm2 images, chosen)": dict(
        program="mlterm", pattern=fine_pattern, forms=("pixels",), resizes=True,
        env={"PELPAINT_TERMINAL": "iterm2"},
        argv=["mlterm", "--sb=false", "-g", "%dx%d+0+0" % (COLUMNS, ROWS), "-e"]),
    # tmux 3.3 passes graphics on when allowed. Most of the time it keeps the terminal's
    # answers to itself, but now and then it hands them on to the program as they came
    # (seen about once in eight runs on a loaded machine): asked, the picture is in
    # characters or in kitty's pixels, and either must be exact.
    "kitty inside tmux passing graphics on (kitty chosen)": dict(
        program="kitty", pattern=fine_pattern, forms=("pixels",), tmux=True,
        env={"LIBGL_ALWAYS_SOFTWARE": "1", "PELPAINT_TERMINAL": "kitty"},
        argv=["kitty", "--config", "NONE", "-o", "initial_window_width=%dc" % COLUMNS,
              "-o", "initial_window_height=%dc" % ROWS, "-o", "remember_window_size=no"]),
    "kitty inside tmux (asked)": dict(
        program="kitty", pattern=blocks, tmux=True, forms=("cells", "pixels"),
        env={"LIBGL_ALWAYS_SOFTWARE": "1"},
        argv=["kitty", "--config", "NONE", "-o", "initial_window_width=%dc" % COLUMNS,
              "-o", "initial_window_height=%dc" % ROWS, "-o", "remember_window_size=no"]),
    # xterm drops COLORTERM and says TERM=xterm: the eight basic colours, here in the
    # standard text palette's shades, as on the Linux console.
    "xterm without graphics (characters)": dict(
        program="xterm", pattern=blocks, forms=("cells",),
        argv=["xterm", "-b", "0", "-geometry", "%dx%d+0+0" % (COLUMNS, ROWS)] + [
            arg for n, colour in enumerate(CGA_TEXT_COLOURS)
            for arg in ("-xrm", "XTerm*color%d: %s" % (n, colour))] + ["-e"]),
    # Debian's xterm as it comes: TERM=xterm and a palette of its own (brown would show as
    # its yellow, cdcd00), but 24-bit colours when asked.
    "plain xterm, its own palette (characters)": dict(
        program="xterm", pattern=blocks, forms=("cells",),
        argv=["xterm", "-b", "0", "-geometry", "%dx%d+0+0" % (COLUMNS, ROWS), "-e"]),
    # A VTE terminal leaves the kernel's pixel size at 0 but answers the text area's: its
    # cells of about 10 x 22 pixels shape the character picture. sakura takes its command as
    # one string.
    "sakura (VTE, characters)": dict(
        program="sakura", pattern=blocks, forms=("cells",), one_string=True,
        argv=["sakura", "-c", str(COLUMNS), "-r", str(ROWS), "-e"]),
    # A large xterm caps sixel images at 1000 x 1000: the picture is still centred in the
    # text area, not in the largest image.
    "large xterm as a VT340 (sixel, centred)": dict(
        program="xterm", pattern=fine_pattern, forms=("pixels",), screen=(1600, 1000),
        cells_in_text=(230, 70),
        argv=["xterm", "-b", "0", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340",
              "-xrm", "XTerm*numColorRegisters: 256", "-geometry", "230x70+0+0", "-e"]),
}


class RealTerminals(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.__exit__)

    def start(self, terminal, before="", after=""):
        self.x = xvfb_session.Xvfb(*terminal.get("screen", (1280, 1024)))
        self.addCleanup(self.x.close)
        data = image_file(model.COLUMNS, model.ROWS, terminal["pattern"])
        self.scratch.write("image.img", data)
        # A terminal that keeps settings keeps them in the scratch folder.
        env = dict(self.x.env, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   XDG_CONFIG_HOME=self.scratch.path)
        for name in ("COLORTERM", "PELPAINT_TERMINAL", "TMUX", "TERM_PROGRAM", "LC_TERMINAL"):
            env.pop(name, None)
        env.update(terminal.get("env", {}))
        # pelpaint must find no window system, only the terminal it runs in. Its process id
        # is kept, so that it is ended however the test ends.
        command = ("%senv -u DISPLAY -u WAYLAND_DISPLAY sh -c 'echo $$ > pelpaint.pid; "
                   "exec \"$0\" image.img' %s; echo $? > status%s" % (
                       before, shlex.quote(PELPAINT), after))
        if terminal.get("tmux"):
            self.scratch.write("tmux.conf", b"set -g allow-passthrough on\nset -g status off\n")
            command = "tmux -S tmux.socket -f tmux.conf new-session %s" % shlex.quote(command)
        argv = ["sh", "-c", command]
        if terminal.get("one_string"):
            argv = [shlex.join(argv)]
        proc = xvfb_session.subprocess.Popen(
            terminal["argv"] + argv, cwd=self.scratch.path, env=env,
            stdout=xvfb_session.subprocess.DEVNULL, stderr=xvfb_session.subprocess.DEVNULL)
        # Cleanups run last first: pelpaint, then the tmux server, then the terminal.
        self.addCleanup(stop_process, proc)
        if terminal.get("tmux"):
            self.addCleanup(xvfb_session.subprocess.run,
                            ["tmux", "-S", self.scratch.file("tmux.socket"), "kill-server"],
                            capture_output=True, timeout=PATIENCE)
        self.addCleanup(self.stop_pelpaint)
        return proc, model.screen(data)

    def stop_pelpaint(self):
        pid = self.scratch.read("pelpaint.pid")
        if pid is None:
            return
        try:
            with open("/proc/%d/cmdline" % int(pid), "rb") as f:
                if os.path.basename(PELPAINT).encode() not in f.read():
                    return  # ended already, and the number is another process's now
            os.kill(int(pid), 9)
        except (OSError, ValueError):
            pass

    def wait_for(self, check):
        """Screenshots until check(screen) finds nothing wrong; the last findings. A wrong
        picture fails once it has held still for SETTLED seconds, and so does the end of
        pelpaint, rather than after the whole patience."""
        found = []
        still = {"pixels": None, "since": time.monotonic()}

        def shown():
            screen = Screen(self.x)
            found[:] = check(screen)
            if not found:
                return True
            now = time.monotonic()
            if screen.pixels != still["pixels"]:
                still.update(pixels=screen.pixels, since=now)
            settled = found != ["no picture"] and now - still["since"] > SETTLED
            return settled or self.scratch.exists("status")
        xvfb_session.poll(shown, timeout=PATIENCE, every=0.2)
        return found

    def check_resized(self, name, window, pels, size):
        """A window made narrower than the picture gets it a scale smaller (one at the
        smallest scale, made larger, a scale larger), the old picture gone."""
        _, _, width, height = self.x.geometry(window)
        if size[0] > 320:
            width = size[0] - 10
        else:
            width, height = max(width, 760), max(height, 620)
        self.x.tool("xdotool", "windowsize", "--sync", str(window), str(width), str(height))
        wrong = self.wait_for(lambda screen: wrong_pels(screen, pels, 0) or (
            ["the picture is still %d x %d" % size] if picture_size(screen) == size else []))
        self.assertEqual(wrong[:5], [], "%s resized: %d wrong" % (name, len(wrong)))
        print("%s, resized: picture %d x %d, all 64000 pel centres right" % (
            (name,) + picture_size(Screen(self.x))), file=sys.stderr)

    def check_terminal(self, name, terminal):
        proc, pels = self.start(terminal)
        window = self.x.wait_for_window(proc)
        wx, wy, ww, wh = self.x.geometry(window)
        cell = (ww // COLUMNS, wh // ROWS)
        forms = terminal["forms"]
        for palette in (0, 1):
            text = terminal.get("cells_in_text")
            checks = {"pixels": lambda screen: wrong_pels(screen, pels, palette) or (
                          wrong_centre(screen, palette, (wx, wy, ww, wh), text[1],
                                       (ww // text[0], wh // text[1])) if text else []),
                      "cells": lambda screen: wrong_shape(screen, palette, cell) or
                      wrong_sub_cells(screen, pels, palette, cell)}

            def check(screen):
                found = [checks[form](screen) for form in forms]
                return [] if [] in found else sum(found, [])
            wrong = self.wait_for(check)
            screen = Screen(self.x)
            form = next((form for form in forms if not checks[form](screen)), forms[0])
            if form == "cells":
                checked = []
                wrong_sub_cells(screen, pels, palette, cell, checked)
                result = "%d sub-cells, all in screen colours; the %d in cells of at most " \
                    "two colours exact" % (len(checked), sum(checked))
            else:
                left, top, right, bottom = screen.box_of(model.PALETTES[palette][1:3])
                result = "picture %d x %d, all 64000 pel centres right (channels within 2)" % (
                    right + 1 - left, bottom + 1 - top)
            self.assertEqual(wrong[:5], [],
                             "%s, palette %d: %d wrong" % (name, palette, len(wrong)))
            print("%s, palette %d: %s" % (name, palette, result), file=sys.stderr)
            shots = os.environ.get("PEL_TERMINAL_SHOTS")
            if shots and palette == 0:
                self.x.tool("import", "-window", "root", "-crop",
                            "%dx%d+%d+%d" % (ww, wh, wx, wy), "+repage",
                            os.path.join(shots, slug(name) + ".png"))
            if palette == 0 and terminal.get("resizes"):
                self.check_resized(name, window, pels, (right + 1 - left, bottom + 1 - top))
            self.x.key(window, "space")
        self.assertTrue(xvfb_session.poll(lambda: self.scratch.exists("status"), PATIENCE))
        self.assertTrue(xvfb_session.poll(
            lambda: self.scratch.read("status").strip() == b"0", PATIENCE),
            self.scratch.read("status"))


    def test_kitty_inside_tmux_keeps_no_picture_after_ctrl_c_or_ctrl_z(self):
        # The terminal outside never leaves its alternate screen inside tmux: the image must
        # be deleted through the passthrough on these ways out too.
        terminal = TERMINALS["kitty inside tmux passing graphics on (kitty chosen)"]
        if shutil.which("kitty") is None or shutil.which("tmux") is None:
            self.skipTest("kitty or tmux is not installed")
        # The shell in the pane stays for a look at it afterwards: it catches the Ctrl+C it
        # gets along with pelpaint (which then gets it at its default action), and runs
        # pelpaint as a job of its own for Ctrl+Z, as an interactive shell does.
        for key, shell, status in (("ctrl+c", "trap true INT; ", b"130"),
                                   ("ctrl+z", "set -m; ", b"148")):
            with self.subTest(key):
                if self.scratch.exists("status"):
                    os.remove(self.scratch.file("status"))
                proc, pels = self.start(terminal, before=shell, after="; exec sleep 100000")
                window = self.x.wait_for_window(proc)
                self.assertEqual(self.wait_for(lambda screen: wrong_pels(screen, pels, 0)), [])
                self.x.key(window, key)
                self.assertTrue(xvfb_session.poll(lambda: self.scratch.exists("status")))
                self.assertEqual(self.scratch.read("status").strip(), status)
                # Looked at until the picture has gone, or has stayed for SETTLED seconds.
                since = time.monotonic()
                self.assertTrue(xvfb_session.poll(
                    lambda: picture_size(Screen(self.x)) is None or
                    time.monotonic() - since > SETTLED, every=0.2))
                self.assertIsNone(picture_size(Screen(self.x)), "the picture stays")
                self.doCleanups()
                self.setUp()


def stop_process(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait()


def picture_size(screen):
    box = screen.box_of(model.PALETTES[0][1:3])
    return None if box is None else (box[2] + 1 - box[0], box[3] + 1 - box[1])


def slug(name):
    return re.sub(r"[^a-z0-9]+", "_", name.lower()).strip("_")


def add_tests():
    for name, terminal in TERMINALS.items():
        def test(self, name=name, terminal=terminal):
            for needed in (terminal["program"], "tmux" if terminal.get("tmux") else "sh"):
                if shutil.which(needed) is None:
                    self.skipTest("%s is not installed" % needed)
            self.check_terminal(name, terminal)
        method = "test_" + slug(name)
        setattr(RealTerminals, method, test)


add_tests()

if __name__ == "__main__":
    if PELPAINT is None:
        print("pelpaint is not built", file=sys.stderr)
        sys.exit(SKIPPED)
    if not xvfb_session.available():
        print("Xvfb is not installed (scripts/install-deps.sh installs it)", file=sys.stderr)
        sys.exit(SKIPPED)
    if all(shutil.which(t["program"]) is None for t in TERMINALS.values()):
        print("none of xterm, kitty and mlterm is installed "
              "(scripts/install-deps.sh test installs them)", file=sys.stderr)
        sys.exit(SKIPPED)
    unittest.main()
