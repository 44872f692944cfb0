# SPDX-License-Identifier: MIT
"""pelgrind's image file: a run that fails or is ended during the banding leaves the previous
picture byte for byte as it was and no temporary file; a whole run replaces it, keeping its
permissions and owner, through a symbolic link the file it points to; FIFOs and standard
output are written in place."""
import os
import signal
import threading
import unittest

import pelgrind_model as model
from program_run import Scratch, run, small_file_system, unprivileged_user
from robust_support import PELGRIND, HeldBanding, hidden_files

SMALL = ["-2", "-1.25", "12", "9", "2.5"]
OLD = b"2\r\n1\r\n3\r\n0\r\n"  # the picture a failed run must leave alone


class FullFileSystem(unittest.TestCase):
    def setUp(self):
        self.mount = small_file_system(self)

    def test_old_picture_survives_a_full_disk(self):
        # Every count is 0, so the model is quick; the image takes 3 bytes a pel, 192 KB.
        out_file = os.path.join(self.mount, "out.img")
        argv = ["5", "0", "320", "200", "0", out_file]
        stdout, counts, _ = model.run(argv)
        for old in (OLD, None):
            with self.subTest(old_picture=old is not None), Scratch() as scratch:
                if old is not None:
                    with open(out_file, "wb") as f:
                        f.write(old)
                status, out, err = run([PELGRIND, *argv], scratch.path, stdin=b"\n")
                self.assertEqual((status, err), (1, b""))
                self.assertEqual(out.decode(),
                                 stdout + "Write ERROR on output file  : %s \n" % out_file)
                self.assertEqual(scratch.read("mandtemp.dat"), counts)
                self.assertEqual(os.listdir(self.mount), ["out.img"] if old else [])
                if old is not None:
                    with open(out_file, "rb") as f:
                        self.assertEqual(f.read(), old)
                    os.unlink(out_file)


class EndedDuringBanding(unittest.TestCase):
    def test_signals_during_banding(self):
        for how in (b"\x03", signal.SIGTERM, signal.SIGHUP):
            signo = signal.SIGINT if isinstance(how, bytes) else how
            with self.subTest(signal=signo.name), Scratch() as scratch:
                scratch.write("out.img", OLD, 0o644)
                term = HeldBanding(self, scratch).term
                if isinstance(how, bytes):
                    term.send(how)
                else:
                    term.proc.send_signal(how)
                self.assertIn(term.wait(), (128 + signo, -signo))
                self.assertEqual(scratch.read("out.img"), OLD)
                self.assertEqual(hidden_files(scratch.path), [])


class OutFileKinds(unittest.TestCase):
    def run_small(self, scratch, out_file, **kw):
        argv = SMALL + [out_file]
        status, out, err = run([PELGRIND, *argv], scratch.path, stdin=b"\n", **kw)
        stdout, _, image = model.run(argv)
        self.assertEqual((status, err), (0, b""))
        if "stdout" not in kw:
            self.assertEqual(out.decode(), stdout)
        return image

    def test_symbolic_links_replace_the_file_they_point_to(self):
        rows = [
            # (name, links: name -> target, where the picture lands)
            ("link", {"out.img": "pics/real.img"}, "pics/real.img"),
            ("link to a link", {"out.img": "step.img", "step.img": "pics/real.img"},
             "pics/real.img"),
            ("link in another folder", {"pics/out.img": "../real.img"}, "real.img"),
            ("absolute link", {"out.img": "{folder}/pics/real.img"}, "pics/real.img"),
        ]
        for name, links, lands in rows:
            with self.subTest(name), Scratch() as scratch:
                os.mkdir(scratch.file("pics"))
                scratch.write(lands, OLD, 0o640)
                for link, target in links.items():
                    os.symlink(target.format(folder=scratch.path), scratch.file(link))
                out_file = next(iter(links))
                image = self.run_small(scratch, out_file)
                self.assertEqual(scratch.read(lands), image)
                self.assertEqual(os.stat(scratch.file(lands)).st_mode & 0o7777, 0o640)
                for link, target in links.items():
                    self.assertEqual(os.readlink(scratch.file(link)),
                                     target.format(folder=scratch.path))
                for folder in (scratch.path, scratch.file("pics")):
                    self.assertEqual(hidden_files(folder), [])

    def test_link_to_nowhere_creates_its_target(self):
        with Scratch() as scratch:
            os.symlink("new.img", scratch.file("out.img"))
            image = self.run_small(scratch, "out.img")
            self.assertTrue(os.path.islink(scratch.file("out.img")))
            self.assertEqual(scratch.read("new.img"), image)

    def test_fifo_is_written_in_place(self):
        with Scratch() as scratch:
            os.mkfifo(scratch.file("out.fifo"))
            got = []

            def read_fifo():
                with open(scratch.file("out.fifo"), "rb") as f:
                    got.append(f.read())
            reader = threading.Thread(target=read_fifo)
            reader.start()
            image = self.run_small(scratch, "out.fifo")
            reader.join()
            self.assertEqual(got, [image])
            self.assertEqual(scratch.names(), ["mandtemp.dat", "out.fifo"])

    def test_standard_output_by_name_is_written_in_place(self):
        with Scratch() as scratch:
            scratch.write("console", b"")
            before = os.stat(scratch.file("console")).st_ino
            self.run_small(scratch, "/dev/stdout", stdout=scratch.file("console"))
            # Still the file the shell opened, not one renamed over it.
            self.assertEqual(os.stat(scratch.file("console")).st_ino, before)
            self.assertEqual(scratch.names(), ["console", "mandtemp.dat"])

    def test_permissions(self):
        rows = [
            # (umask, the old file's mode or None, the mode afterwards)
            (0o022, None, 0o644),
            (0o027, None, 0o640),
            (0o000, None, 0o666),
            (0o077, 0o604, 0o604),
            (0o022, 0o600, 0o600),
            (0o000, 0o640, 0o640),
        ]
        for umask, old_mode, mode in rows:
            with self.subTest(umask=oct(umask), old=old_mode and oct(old_mode)), \
                    Scratch() as scratch:
                if old_mode is not None:
                    scratch.write("out.img", OLD, old_mode)
                old = os.umask(umask)
                try:
                    image = self.run_small(scratch, "out.img")
                finally:
                    os.umask(old)
                self.assertEqual(scratch.read("out.img"), image)
                self.assertEqual(os.stat(scratch.file("out.img")).st_mode & 0o7777, mode)
                self.assertEqual(scratch.names(), ["mandtemp.dat", "out.img"])

    def test_owner_is_kept(self):
        user = unprivileged_user()
        if user is None:
            self.skipTest("only root can give a file to another user")
        with Scratch() as scratch:
            scratch.write("out.img", OLD, 0o664)
            os.chown(scratch.file("out.img"), *user)
            image = self.run_small(scratch, "out.img")
            info = os.stat(scratch.file("out.img"))
            self.assertEqual((info.st_uid, info.st_gid, info.st_mode & 0o7777), (*user, 0o664))
            self.assertEqual(scratch.read("out.img"), image)

    def test_file_in_a_folder_that_takes_no_new_files_is_written_in_place(self):
        user = unprivileged_user()
        if user is None:
            self.skipTest("needs root to run as another user")
        with Scratch() as scratch:
            os.mkdir(scratch.file("pics"), 0o755)  # root's: no temporary file can go there
            scratch.write("pics/out.img", OLD, 0o666)
            before = os.stat(scratch.file("pics/out.img")).st_ino
            image = self.run_small(scratch, "pics/out.img", as_user=True)
            self.assertEqual(scratch.read("pics/out.img"), image)
            self.assertEqual(os.stat(scratch.file("pics/out.img")).st_ino, before)
            self.assertEqual(os.listdir(scratch.file("pics")), ["out.img"])

    def test_another_users_file_that_the_user_may_write(self):
        # root's file that anyone may write: another user may replace it, keeping its
        # permissions; it becomes that user's, since nobody can give a file away.
        user = unprivileged_user()
        if user is None:
            self.skipTest("needs root to run as another user")
        with Scratch() as scratch:
            scratch.write("out.img", OLD, 0o666)
            image = self.run_small(scratch, "out.img", as_user=True)
            info = os.stat(scratch.file("out.img"))
            self.assertEqual(scratch.read("out.img"), image)
            self.assertEqual((info.st_uid, info.st_mode & 0o7777), (user[0], 0o666))
            self.assertEqual(scratch.names(), ["mandtemp.dat", "out.img"])

if __name__ == "__main__":
    unittest.main()
