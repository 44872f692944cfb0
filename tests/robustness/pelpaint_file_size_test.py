# SPDX-License-Identifier: MIT
"""pelpaint under a file-size limit (`ulimit -f`): a screenshot that outgrows it is not
saved, the window's title says so, no part of a PNG file is left, and the program goes on
as if nothing had happened."""
import resource
import subprocess
import unittest

import xvfb_session
from program_run import Scratch
from pty_session import PATIENCE
from record_model import image_file
from robust_support import PELPAINT

PATTERN = image_file(16, 16, lambda x, y: (x // 2 + y) % 4)
LIMIT = 40  # bytes: less than a PNG's signature and first two chunks


def limited():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


@unittest.skipUnless(xvfb_session.available(), "no Xvfb to open pelpaint's window on")
class ScreenshotPastTheLimit(unittest.TestCase):
    def test_no_broken_png_is_left(self):
        x = xvfb_session.Xvfb()
        self.addCleanup(x.close)
        with Scratch() as scratch:
            scratch.write("image.img", PATTERN)
            proc = subprocess.Popen([PELPAINT, "image.img"], cwd=scratch.path, env=x.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, preexec_fn=limited)
            self.addCleanup(proc.kill)
            window = x.wait_for_window(proc)
            x.key(window, "F12")
            title = lambda: x.tool("xdotool", "getwindowname", str(window)).strip()
            self.assertTrue(xvfb_session.poll(lambda: title().endswith("was not saved")),
                            title())
            self.assertEqual(scratch.names(), ["image.img"])
            x.key(window, "space", "space")
            out, err = proc.communicate(timeout=PATIENCE)
            self.assertEqual((proc.returncode, out), (0, b""), err)


if __name__ == "__main__":
    unittest.main()
