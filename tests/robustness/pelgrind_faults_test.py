# SPDX-License-Identifier: MIT
"""pelgrind with faults injected: console output that cannot be written (from the start,
part way through, a closed descriptor, a broken pipe) and files that fill up. A failure is
reported, the exit status says so, and what was written is right as far as it goes."""

import os
import signal
import subprocess
import unittest

import pelgrind_model as model
from program_run import Scratch, run
from pty_session import PATIENCE
from robust_support import PELGRIND


def stderr_line(reason):
    return b"pelgrind: write error on standard output: " + reason + b"\n"


class ConsoleOutput(unittest.TestCase):
    def check_ends_after_scan(self, scratch, status, err, reason, argv, cut_short):
        """A console that takes no output ends the run as soon as a write fails, and never
        waits at the prompt: one line on standard error, exit 1, the counts of the lines
        scanned by then, no image file made."""
        _, counts, _ = model.run(argv)
        written = scratch.read("mandtemp.dat")
        self.assertEqual(status, 1)
        self.assertEqual(err, stderr_line(reason))
        self.assertTrue(counts.startswith(written))
        self.assertEqual(written.count(b"\r\n") % int(argv[2]), 0)  # whole lines only
        if cut_short:
            self.assertLess(len(written), len(counts))
        else:
            self.assertEqual(written, counts)
        self.assertFalse(scratch.exists(argv[5]))

    def run_on_open_input(self, scratch, argv, stdout):
        # Standard input stays open and silent: a program waiting at its prompt would hang.
        with open(scratch.file("stderr"), "w+b") as errors:
            proc = subprocess.Popen([PELGRIND, *argv], cwd=scratch.path, stdin=subprocess.PIPE,
                                    stdout=stdout, stderr=errors)
            try:
                status = proc.wait(timeout=PATIENCE)
            finally:
                proc.kill()
                proc.wait()
                proc.stdin.close()
            errors.seek(0)
            return status, errors.read()

    def test_standard_output_full_from_the_start(self):
        for argv, cut_short in ((["-2", "-1.25", "4", "3", "2.5", "out.img"], False),
                                # the progress lines fill a buffer during the scan
                                (["-2", "-1.25", "2", "400", "2.5", "out.img"], True)):
            with self.subTest(lines=argv[3]), Scratch() as scratch:
                with open("/dev/full", "wb") as full:
                    status, err = self.run_on_open_input(scratch, argv, full)
                self.check_ends_after_scan(scratch, status, err, b"No space left on device",
                                           argv, cut_short)

    def test_standard_output_fails_part_way(self):
        # Writes beyond 8192 bytes fail with EFBIG; the counts (3 bytes a pel) stay below.
        argv = ["-2", "-1.25", "1", "1500", "2.5", "out.img"]
        stdout, _, _ = model.run(argv)
        with Scratch() as scratch:
            status, _, err = run([PELGRIND, *argv], scratch.path, stdout=scratch.file("console"),
                                 file_size_limit=8192)
            self.check_ends_after_scan(scratch, status, err, b"File too large", argv, True)
            self.assertEqual(scratch.read("console"), stdout.encode()[:8192])

    def test_standard_output_closed(self):
        # The count file must not take descriptor 1 and receive the progress lines.
        argv = ["-2", "-1.25", "2", "300", "2.5", "out.img"]
        with Scratch() as scratch:
            status, _, err = run([PELGRIND, *argv], scratch.path, stdout=os.devnull, closed=[1])
            self.check_ends_after_scan(scratch, status, err, b"Bad file descriptor", argv, True)

    def test_standard_input_or_error_closed(self):
        # No input reads as its end, which answers the prompt; nothing goes to standard
        # error on a good run. Either way the run is whole and its files right.
        argv = ["-2", "-1.25", "2", "300", "2.5", "out.img"]
        stdout, counts, image = model.run(argv)
        for fd in (0, 2):
            with self.subTest(closed=fd), Scratch() as scratch:
                status, out, _ = run([PELGRIND, *argv], scratch.path, closed=[fd])
                self.assertEqual((status, out.decode()), (0, stdout))
                self.assertEqual(scratch.read("mandtemp.dat"), counts)
                self.assertEqual(scratch.read("out.img"), image)

    def test_broken_pipe(self):
        argv = ["0", "0", "50", "4000", "0", "out.img"]  # more output than a pipe holds
        for ignored in (False, True):
            with self.subTest(sigpipe_ignored=ignored), Scratch() as scratch:
                proc = subprocess.Popen(
                    [PELGRIND, *argv], cwd=scratch.path, stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    preexec_fn=(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
                    if ignored else None)
                self.addCleanup(proc.kill)
                self.assertTrue(proc.stdout.read(4096).startswith(b"Processing for line 0"))
                proc.stdout.close()  # the reader goes away, as `pelgrind ... | head` does
                err = proc.stderr.read()
                status = proc.wait(timeout=PATIENCE)
                proc.stderr.close()
                if ignored:
                    self.assertEqual((status, err), (1, stderr_line(b"Broken pipe")))
                else:
                    self.assertEqual((status, err), (-signal.SIGPIPE, b""))
                self.assertFalse(scratch.exists("out.img"))


class FullFiles(unittest.TestCase):
    def test_count_file_fills_up(self):
        argv = ["-2", "-1.25", "8", "5", "2.5", "out.img"]
        _, counts, _ = model.run(argv)
        with Scratch() as scratch:
            status, out, err = run([PELGRIND, *argv], scratch.path, stdin=b"\n",
                                   file_size_limit=40)
            self.assertEqual(status, 1)
            self.assertEqual(err, b"")
            lines = out.decode().splitlines(keepends=True)
            self.assertEqual(lines[-1], "Write ERROR on output file  : mandtemp.dat \n")
            self.assertEqual(lines[:-1],
                             ["Processing for line %d is complete\n" % y
                              for y in range(len(lines) - 1)])
            self.assertEqual(scratch.read("mandtemp.dat"), counts[:40])
            self.assertFalse(scratch.exists("out.img"))

    def test_image_file_fills_up(self):
        # Every pel lies outside radius 2, so every count is 0: the counts take 3 bytes a
        # pel, the image file 3 bytes a pel and its two size records.
        argv = ["5", "0", "3", "2", "0", "out.img"]
        stdout, counts, image = model.run(argv)
        self.assertEqual((len(counts), len(image)), (18, 24))
        for old in (None, b"3\r\n1\r\n1\r\n2\r\n3\r\n"):
            with self.subTest(old_picture=old is not None), Scratch() as scratch:
                if old is not None:
                    scratch.write("out.img", old, 0o640)
                status, out, err = run([PELGRIND, *argv], scratch.path, stdin=b"\n",
                                       file_size_limit=20)
                self.assertEqual(status, 1)
                self.assertEqual(err, b"")
                self.assertEqual(out.decode(),
                                 stdout + "Write ERROR on output file  : out.img \n")
                self.assertEqual(scratch.read("mandtemp.dat"), counts)
                # No part of a picture: the old one stays whole, and nothing else is left.
                self.assertEqual(scratch.read("out.img"), old)
                self.assertEqual(scratch.names(),
                                 ["mandtemp.dat"] + (["out.img"] if old else []))


if __name__ == "__main__":
    unittest.main()
