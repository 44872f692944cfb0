# SPDX-License-Identifier: MIT
"""pelgrind's picture in a folder with the sticky bit (such as /tmp), run as an unprivileged
user: another user's file that the user may write, which no rename may replace there, is
written in place from the start; where a rename is allowed the picture takes the old file's
place as anywhere else."""

import os
import unittest

import pelgrind_model as model
from program_run import Scratch, run, unprivileged_user
from robust_support import PELGRIND

SMALL = ["-2", "-1.25", "12", "9", "2.5"]
OLD = b"2\r\n1\r\n3\r\n0\r\n"


class StickyFolder(unittest.TestCase):
    def test_who_owns_what(self):
        user = unprivileged_user()
        if user is None:
            self.skipTest("needs root to run as another user")
        root = (0, 0)
        rows = [
            # (folder's mode, folder's owner, file's owner, written in place)
            (0o1777, root, root, True),
            (0o1777, root, user, False),
            (0o1777, user, root, False),
            (0o0777, root, root, False),
        ]
        argv = SMALL + ["shared/out.img"]
        stdout, _, image = model.run(argv)
        for folder_mode, folder_owner, file_owner, in_place in rows:
            with self.subTest(folder=oct(folder_mode), folder_owner=folder_owner[0],
                              file_owner=file_owner[0]), Scratch() as scratch:
                shared = scratch.file("shared")
                os.mkdir(shared)
                os.chown(shared, *folder_owner)
                os.chmod(shared, folder_mode)
                scratch.write("shared/out.img", OLD, 0o666)
                os.chown(scratch.file("shared/out.img"), *file_owner)
                before = os.stat(scratch.file("shared/out.img"))

                status, out, err = run([PELGRIND, *argv], scratch.path, stdin=b"\n",
                                       as_user=True)
                self.assertEqual((status, out.decode(), err), (0, stdout, b""))
                self.assertEqual(scratch.read("shared/out.img"), image)
                after = os.stat(scratch.file("shared/out.img"))
                self.assertEqual(after.st_ino == before.st_ino, in_place)
                # In place the file stays its owner's; a new file is the user's own.
                self.assertEqual(after.st_uid, file_owner[0] if in_place else user[0])
                self.assertEqual(after.st_mode & 0o7777, 0o666)
                self.assertEqual(os.listdir(shared), ["out.img"])


if __name__ == "__main__":
    unittest.main()
