# SPDX-License-Identifier: MIT
"""Takes the README's screenshots from a real run: pelgrind on the first usage example, then
pelpaint's window under a private Xvfb, saved in both palettes, and pelpaint in kitty with
no window system, its picture in kitty's graphics protocol, in palette 0.

    python3 tests/paint/take_screenshots.py BUILD_FOLDER OUTPUT_FOLDER
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pelpaint_real_terminals_test as terminals  # noqa: E402
import screen_model as model  # noqa: E402
import xvfb_session  # noqa: E402

FIRST_USAGE_EXAMPLE = ["-2.000", "-1.250", "320", "200", "2.500", "mandata.tmp"]


def main(build, output):
    pelgrind = os.path.join(build, "grind", "pelgrind")
    pelpaint = os.path.join(build, "paint", "pelpaint")
    os.makedirs(output, exist_ok=True)
    x = xvfb_session.Xvfb()
    try:
        with tempfile.TemporaryDirectory(prefix="pel-shots-") as folder:
            subprocess.run([pelgrind, *FIRST_USAGE_EXAMPLE], cwd=folder, input=b"\n",
                           stdout=subprocess.DEVNULL, check=True, timeout=xvfb_session.PATIENCE)
            with open(os.path.join(folder, "mandata.tmp"), "rb") as f:
                pels = model.screen(f.read())
            proc = subprocess.Popen([pelpaint, "mandata.tmp"], cwd=folder, env=x.env,
                                    stdin=subprocess.DEVNULL)
            window = x.wait_for_window(proc)
            for palette in (0, 1):
                wait_for_picture(x, window, pels, palette)
                wx, wy, width, height = x.geometry(window)
                name = os.path.join(output, "mandata-palette%d.png" % palette)
                x.tool("import", "-window", "root", "-crop",
                       "%dx%d+%d+%d" % (width, height, wx, wy), "+repage", name)
                print("wrote", name)
                x.key(window, "space")
            proc.wait(timeout=xvfb_session.PATIENCE)
            terminal_shot(x, folder, pelpaint, pels, os.path.join(output, "mandata-kitty.png"))
    finally:
        x.close()


def terminal_shot(x, folder, pelpaint, pels, name):
    kitty = terminals.TERMINALS["kitty (kitty graphics)"]
    command = "env -u DISPLAY '%s' mandata.tmp" % pelpaint
    proc = subprocess.Popen(kitty["argv"] + ["sh", "-c", command], cwd=folder,
                            env=dict(x.env, **kitty["env"]), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    window = x.wait_for_window(proc)
    if not xvfb_session.poll(lambda: not terminals.wrong_pels(terminals.Screen(x), pels, 0)):
        raise SystemExit("kitty never showed the picture")
    wx, wy, width, height = x.geometry(window)
    x.tool("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, wx, wy),
           "+repage", name)
    print("wrote", name)
    x.key(window, "space")
    x.key(window, "space")
    proc.wait(timeout=xvfb_session.PATIENCE)


def wait_for_picture(x, window, pels, palette):
    """Until every pel's centre on the screen shows its colour in this palette."""
    def shown():
        at = x.screenshot()
        wx, wy, width, height = x.geometry(window)
        left, top, w, h = model.letterbox(width, height)
        return all(at(wx + int(left + (c + 0.5) * w / model.COLUMNS),
                     wy + int(top + (r + 0.5) * h / model.ROWS))
                   == model.PALETTES[palette][pels[r][c]]
                   for r in range(0, model.ROWS, 3) for c in range(0, model.COLUMNS, 3))
    if not xvfb_session.poll(shown):
        raise SystemExit("the window never showed the picture in palette %d" % palette)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2])
