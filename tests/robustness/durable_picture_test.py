# SPDX-License-Identifier: MIT
"""pelgrind's picture survives a power cut: the temporary picture is flushed to the disk
before it is renamed over Out_file, and its folder after, so that neither an empty file nor
a partial one can take the old picture's place. The count file, a scratch file, is not
flushed. A large picture's blocks are set aside at once and its disk writes started while
it is still being written; a kernel or file system that refuses either changes nothing but
the speed. Seen from outside with strace, which names the file behind each descriptor."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import pelgrind_model as model
from program_run import Scratch
from robust_support import PELGRIND

SMALL = ["-2", "-1.25", "12", "9", "2.5"]
# 18 MB of picture, large enough to be laid out and written out early; a region where every
# point escapes at once, so that the scan takes no time even under an emulator.
LARGE = ["-10", "-10", "3000", "2000", "2.5"]
CALLS = "fallocate,fsync,fdatasync,sync_file_range,syncfs,rename,renameat,renameat2"


def in_memory(folder):
    """Whether folder is on a file system in memory, where nothing is laid out early."""
    r = subprocess.run(["stat", "-f", "-c", "%T", folder], capture_output=True, text=True)
    return r.stdout.strip() in ("tmpfs", "ramfs")


def strace_works():
    if shutil.which("strace") is None:
        return False
    with tempfile.TemporaryFile() as log:
        r = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], stderr=log)
    return r.returncode == 0  # tracing may be refused in a container


@unittest.skipUnless(strace_works(), "needs strace and the right to trace")
class FlushedBeforeAndAfterTheRename(unittest.TestCase):
    def traced_run(self, scratch, out_file, region=None, inject=()):
        """pelgrind's calls of CALLS as strace shows them, its picture checked against the
        model's (against an untraced run's where a region is given)."""
        argv = (region or SMALL) + [out_file]
        log = scratch.file("strace.log")
        # A sanitizer build's leak check cannot run under a tracer.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        r = subprocess.run(["strace", "-f", "-y", "-qq", "-e", f"trace={CALLS}", *inject, "-o",
                            log, PELGRIND, *argv], cwd=scratch.path, input=b"\n",
                           capture_output=True, env=env)
        if region is None:
            stdout, _, image = model.run(argv)
        else:
            with Scratch() as elsewhere:
                plain = subprocess.run([PELGRIND, *argv], cwd=elsewhere.path, input=b"\n",
                                       capture_output=True)
                self.assertEqual(plain.returncode, 0, plain.stderr)
                stdout, image = plain.stdout.decode(), elsewhere.read(out_file)
        self.assertEqual((r.returncode, r.stdout.decode(), r.stderr), (0, stdout, b""))
        self.assertEqual(scratch.read(out_file), image)
        with open(log) as f:
            calls = [re.sub(r"\) +=", ") =", re.sub(r"^[0-9]+ +", "", line.strip())) for line in f]
        os.unlink(log)
        return calls

    def test_the_picture_then_its_name_reach_the_disk(self):
        for old in (None, b"2\r\n1\r\n3\r\n0\r\n"):
            for out_file in ("out.img", "pics/out.img"):
                with self.subTest(old_picture=old is not None, out_file=out_file), \
                        Scratch() as scratch:
                    os.mkdir(scratch.file("pics"))
                    if old is not None:
                        scratch.write(out_file, old)
                    calls = self.traced_run(scratch, out_file)
                    folder = os.path.dirname(scratch.file(out_file))
                    temporary = re.escape(folder) + r"/\.out\.img\.[A-Za-z0-9]{6}"
                    self.assertEqual(len(calls), 3, calls)
                    self.assertRegex(calls[0], rf"^fsync\([0-9]+<{temporary}>\) = 0$")
                    self.assertRegex(calls[1], r'^rename\("[^"]*\.out\.img\.[A-Za-z0-9]{6}", '
                                               rf'"([^"]*/)?{re.escape(out_file)}"\) = 0$')
                    self.assertRegex(calls[2], rf"^fsync\([0-9]+<{re.escape(folder)}>\) = 0$")

    def test_a_large_picture_is_laid_out_and_written_out_early_where_the_kernel_can(self):
        # Refused, each is given up and the picture is written and flushed as a small one is:
        # a refused start of the disk writes is not asked for again.
        cases = [(None, None), ("sync_file_range", "ENOSYS"), ("sync_file_range", "EINVAL"),
                 ("sync_file_range", "EIO"), ("fallocate", "EOPNOTSUPP"),
                 ("fallocate", "ENOSPC")]
        for call, refusal in cases:
            inject = ("-e", f"inject={call}:error={refusal}") if call else ()
            with self.subTest(refused=call, error=refusal), Scratch() as scratch:
                laid_out = not in_memory(scratch.path)
                if call == "fallocate" and not laid_out:
                    continue
                calls = self.traced_run(scratch, "out.img", LARGE, inject)
                # Every pel escapes at once: one colour throughout, after the sizes.
                image = scratch.read("out.img")
                self.assertEqual(image[:12], b"3000\r\n2000\r\n")
                self.assertEqual(image[14:15], b"\n")
                self.assertTrue(image == image[:12] + image[12:15] * 6000000)
                temporary = re.escape(scratch.path) + r"/\.out\.img\.[A-Za-z0-9]{6}"
                if laid_out:
                    self.assertRegex(calls[0], rf"^fallocate\([0-9]+<{temporary}>, "
                                               r"FALLOC_FL_KEEP_SIZE, 12, 18000000\) = ")
                    self.assertEqual(calls[0].endswith(" = 0"), call != "fallocate", calls[0])
                    calls = calls[1:]
                early = [c for c in calls if c.startswith("sync_file_range(")]
                self.assertEqual(calls[:len(early)], early)  # all before the flush
                if call == "sync_file_range":
                    self.assertEqual(len(early), 1, calls)
                    self.assertIn(f"= -1 {refusal} ", early[0])
                else:
                    # Whole steps of 4 MB one after the other from the start; the end is
                    # left to the flush.
                    self.assertGreaterEqual(len(early), 1, calls)
                    started = 0
                    for c in early:
                        found = re.match(rf"^sync_file_range\([0-9]+<{temporary}>, ([0-9]+), "
                                         r"([0-9]+), SYNC_FILE_RANGE_WRITE\) = 0$", c)
                        self.assertTrue(found, c)
                        self.assertEqual(int(found[1]), started, early)
                        self.assertEqual(int(found[2]) % (4 << 20), 0, early)
                        started += int(found[2])
                    self.assertLess(started, len(image), early)
                self.assertEqual(len(calls), len(early) + 3, calls)
                self.assertRegex(calls[-3], rf"^fsync\([0-9]+<{temporary}>\) = 0$")
                self.assertRegex(calls[-2], r'^rename\("[^"]*\.out\.img\.[A-Za-z0-9]{6}", '
                                            r'"out\.img"\) = 0$')

if __name__ == "__main__":
    unittest.main()
