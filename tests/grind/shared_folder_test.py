# SPDX-License-Identifier: MIT
"""Runs of pelgrind that share a folder, and so its count file: one at a time, the later ones
waiting for the earlier with a line on standard error, each picture the same as when run
alone; Ctrl-C while waiting; and a count file changed under a run, which is a failure."""
import os
import signal
import subprocess
import unittest

import pelgrind_model as model
from program_run import Scratch, program
from pty_session import PATIENCE, Pty

PELGRIND = program("pelgrind")
WAITING = b"pelgrind: waiting for another run in this folder to finish with mandtemp.dat\n"
LAST_PROMPT_LINE = model.PROMPT.splitlines(keepends=True)[-1].encode()
CUT_SHORT = (b"pelgrind: mandtemp.dat holds fewer counts than the scan wrote; it was changed "
             b"during the run\n")
REGIONS = [
    ["-2.000", "-1.250", "24", "18", "2.500"],
    ["-1.500", "-0.500", "30", "11", "0.500"],
    ["-1.250", "-0.200", "17", "23", "0.100"],
    ["-1.235", "-0.171", "20", "20", "0.006"],
]


def start(scratch, argv, **kw):
    return subprocess.Popen([PELGRIND, *argv], cwd=scratch.path, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def wait_at_prompt(proc):
    """Reads standard output up to the prompt, where the run holds the count file."""
    seen = b""
    while not seen.endswith(LAST_PROMPT_LINE):
        line = proc.stdout.readline()
        if not line:
            raise AssertionError("the run ended before its prompt: %r" % seen[-300:])
        seen += line
    return seen


def read_line(stream):
    line = stream.readline()
    if not line:
        raise AssertionError("the stream ended")
    return line


class SharedFolder(unittest.TestCase):
    def finish(self, proc, answer=b"\n"):
        out, err = proc.communicate(answer, timeout=PATIENCE)
        return proc.returncode, out, err

    def test_four_runs_at_once_take_turns(self):
        with Scratch() as scratch:
            runs = [args + ["pic%d.img" % i] for i, args in enumerate(REGIONS)]
            first = start(scratch, runs[0])
            self.addCleanup(first.kill)
            before_prompt = wait_at_prompt(first)
            # The first run holds the count file at its prompt: every later one says that it
            # waits, and waits, with its answer to the prompt already given.
            later = []
            for argv in runs[1:]:
                proc = start(scratch, argv)
                self.addCleanup(proc.kill)
                self.assertEqual(read_line(proc.stderr), WAITING)
                proc.stdin.write(b"\n")
                proc.stdin.flush()
                later.append(proc)
            self.assertTrue(all(p.poll() is None for p in later))
            results = [self.finish(first)] + [self.finish(p, None) for p in later]
            for i, (argv, (status, out, err)) in enumerate(zip(runs, results)):
                stdout, _, image = model.run(argv)
                if i == 0:
                    out = before_prompt + out
                with self.subTest(run=i):
                    self.assertEqual((status, err), (0, b""))
                    self.assertEqual(out.decode(), stdout)
                    self.assertEqual(scratch.read(argv[5]), image)
            self.assertEqual(sorted(scratch.names()),
                             sorted(["mandtemp.dat"] + [argv[5] for argv in runs]))

    def test_started_together_each_picture_is_its_own(self):
        # As `xargs -P 4` starts them: no order is set, but every picture comes out whole.
        # Where an old count file is large, the run that replaces it lets go of it (and of
        # its lock, which the others may be waiting for) on a thread of its own.
        for old_count_bytes in (0, 17 << 20):
            with self.subTest(old_count_bytes=old_count_bytes):
                self.check_started_together(old_count_bytes)

    def check_started_together(self, old_count_bytes):
        with Scratch() as scratch:
            if old_count_bytes:
                with open(scratch.file("mandtemp.dat"), "wb") as old:
                    old.write(b"1\r\n" * (old_count_bytes // 3))
            runs = [args + ["pic%d.img" % i] for i, args in enumerate(REGIONS)]
            procs = [start(scratch, argv) for argv in runs]
            for proc in procs:
                self.addCleanup(proc.kill)
                proc.stdin.write(b"\n")  # each answers its prompt when it gets there
                proc.stdin.flush()
            results = [self.finish(proc, None) for proc in procs]
            for argv, (status, out, err) in zip(runs, results):
                stdout, _, image = model.run(argv)
                with self.subTest(argv[5]):
                    self.assertEqual(status, 0, err)
                    self.assertIn(err, (b"", WAITING))
                    self.assertEqual(out.decode(), stdout)
                    self.assertEqual(scratch.read(argv[5]), image)

    def test_ctrl_c_while_waiting(self):
        with Scratch() as scratch:
            first = start(scratch, REGIONS[0] + ["first.img"])
            self.addCleanup(first.kill)
            before_prompt = wait_at_prompt(first)
            with Pty([PELGRIND, *REGIONS[1], "second.img"], scratch.path) as term:
                term.expect(WAITING.replace(b"\n", b"\r\n"))
                term.send(b"\x03")
                status = term.wait()
                self.assertIn(status, (128 + signal.SIGINT, -signal.SIGINT))
                self.assertNotIn(b"Processing", term.text())
            status, out, err = self.finish(first)
            stdout, counts, image = model.run(REGIONS[0] + ["first.img"])
            self.assertEqual((status, err), (0, b""))
            self.assertEqual((before_prompt + out).decode(), stdout)
            self.assertEqual(scratch.read("mandtemp.dat"), counts)
            self.assertEqual(scratch.read("first.img"), image)
            self.assertEqual(scratch.names(), ["first.img", "mandtemp.dat"])


class CountFileChangedUnderTheRun(unittest.TestCase):
    """At the prompt another program changes the count file; the run must not make a
    picture of what is left, and the old picture stays."""

    OLD = b"2\r\n1\r\n3\r\n0\r\n"

    def run_with_change(self, change):
        argv = REGIONS[0] + ["pic.img"]
        stdout, counts, _ = model.run(argv)
        with Scratch() as scratch:
            scratch.write("pic.img", self.OLD)
            proc = start(scratch, argv)
            self.addCleanup(proc.kill)
            before_prompt = wait_at_prompt(proc)
            change(scratch, counts)
            out, err = proc.communicate(b"\n", timeout=PATIENCE)
            self.assertEqual(scratch.read("pic.img"), self.OLD)
            self.assertEqual(scratch.names(), ["mandtemp.dat", "pic.img"])
            self.assertEqual(proc.returncode, 1)
            return (before_prompt + out).decode(), err, stdout

    def test_cut_short(self):
        cuts = [("half", lambda counts: len(counts) // 2),
                ("emptied", lambda counts: 0),
                ("last record gone", lambda counts: counts.rindex(b"\n", 0, -1) + 1)]
        for name, keep in cuts:
            with self.subTest(name):
                def cut(scratch, counts):
                    os.truncate(scratch.file("mandtemp.dat"), keep(counts))
                out, err, stdout = self.run_with_change(cut)
                self.assertEqual(err, CUT_SHORT)
                # The boundaries come from the histogram and are printed before the reading.
                self.assertEqual(out, stdout)

    def test_last_record_without_its_line_end_still_counts(self):
        argv = REGIONS[0] + ["pic.img"]
        stdout, counts, image = model.run(argv)
        with Scratch() as scratch:
            proc = start(scratch, argv)
            self.addCleanup(proc.kill)
            before_prompt = wait_at_prompt(proc)
            os.truncate(scratch.file("mandtemp.dat"), len(counts) - 2)
            out, err = proc.communicate(b"\n", timeout=PATIENCE)
            self.assertEqual((proc.returncode, err), (0, b""))
            self.assertEqual((before_prompt + out).decode(), stdout)
            self.assertEqual(scratch.read("pic.img"), image)

    def test_ctrl_z_written_into_it(self):
        def mark(scratch, counts):
            with open(scratch.file("mandtemp.dat"), "r+b") as f:
                f.seek(len(counts) // 3)
                f.write(b"\x1a")
        out, err, stdout = self.run_with_change(mark)
        self.assertEqual((out, err), (stdout, CUT_SHORT))

    def test_replaced_by_another_file(self):
        def replace(scratch, counts):
            scratch.write("new.dat", counts)
            os.replace(scratch.file("new.dat"), scratch.file("mandtemp.dat"))
        out, err, stdout = self.run_with_change(replace)
        self.assertEqual(err, b"")
        self.assertEqual(out, stdout[:stdout.index("Band boundries")] +
                         "Open ERROR on input file  : mandtemp.dat \n")


if __name__ == "__main__":
    unittest.main()
