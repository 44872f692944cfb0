# SPDX-License-Identifier: MIT
"""pelgrind's banding end to end on count files edited at the prompt, with the image file a
regular file (read and written in parallel chunks) and a FIFO (read and written in order):
either way every colour record is the one the reading rules give the edited counts, and a
file left with fewer records than the scan wrote is a failure."""
import errno
import os
import subprocess
import threading
import time
import unittest

import pelgrind_model as model
from program_run import Scratch, program
from pty_session import PATIENCE
from record_model import RecordReader

PELGRIND = program("pelgrind")
CUT_SHORT = (b"pelgrind: mandtemp.dat holds fewer counts than the scan wrote; it was changed "
             b"during the run\n")
ARGS = ["-2.000", "-1.250", "40", "30", "2.500"]
LAST_PROMPT_LINE = model.PROMPT.splitlines(keepends=True)[-1].encode()


def read_records(data, count):
    """The values of the first `count` records of a count file, by the reading rules."""
    reader = RecordReader(data)
    return [reader.next_record() for _ in range(count)]


def edited(counts):
    """The scan's counts as an editor might leave them: bare line feeds, carriage returns
    inside lines, letters, lines longer than 79 characters, no final line end; still the
    scan's 1200 records, the last one "-3"."""
    lines = counts.split(b"\r\n")[:-1]
    out = b"\n".join(lines[:300]) + b"\n"
    out += b"1\r2\r\n 7abc\nxyz\n" + b"9" * 200 + b"\n" + b"0" * 79 + b"\n"
    out += b"\r\n".join(lines[300:1190]) + b"\r\n5\r\r\n-3"
    return out


def band(folder, image_name, new_counts, read_image=None):
    """Runs pelgrind in folder, replacing the count file at the prompt."""
    proc = subprocess.Popen([PELGRIND, *ARGS, image_name], cwd=folder, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        while True:
            line = proc.stdout.readline()
            if not line:
                raise AssertionError("pelgrind ended before its prompt")
            if line.endswith(LAST_PROMPT_LINE):
                break
        with open(os.path.join(folder, "mandtemp.dat"), "wb") as f:
            f.write(new_counts)
        reader = threading.Thread(target=read_image) if read_image else None
        if reader:
            reader.start()
        _, err = proc.communicate(b"\n", timeout=PATIENCE)
        if reader:
            # pelgrind may have ended without opening the FIFO: open it once for writing, so
            # that the reader's open returns and it reads nothing. The reader may not have
            # reached its open yet (ENXIO): try again until it has, or has ended.
            while proc.returncode != 0 and reader.is_alive():
                try:
                    os.close(os.open(os.path.join(folder, image_name),
                                     os.O_WRONLY | os.O_NONBLOCK))
                    break
                except OSError as e:
                    if e.errno != errno.ENXIO:
                        raise
                    time.sleep(0.01)
            reader.join()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    return proc.returncode, err


class EditedCountFiles(unittest.TestCase):
    def test_colours_follow_the_edited_counts(self):
        _, counts, _ = model.run([*ARGS, "pic.img"])
        # The boundaries come from the scan's histogram, whatever the count file holds later.
        histogram = [0.0] * model.HISTOGRAM_SLOTS
        for n in read_records(counts, 1200):
            histogram[n] += 1.0
        b = model.band_boundaries(histogram, 1200.0)
        edits = [
            # (name, count file, whether it still holds the scan's records)
            ("as_written", counts, True),
            ("edited", edited(counts), True),
            ("ctrl_z_after_the_records", edited(counts) + b"\r\n\x1a7\r\n", True),
            ("ctrl_z_in_the_middle", edited(counts)[:2500] + b"\x1a" + edited(counts)[2500:],
             False),
            ("emptied", b"", False),
        ]
        for name, new_counts, whole in edits:
            expected = model.records([40, 30] + [model.colour(n, b)
                                                 for n in read_records(new_counts, 1200)])
            with self.subTest(name, image="regular file"), Scratch() as scratch:
                if whole:
                    self.assertEqual(band(scratch.path, "pic.img", new_counts), (0, b""))
                    self.assertEqual(scratch.read("pic.img"), expected)
                else:
                    self.assertEqual(band(scratch.path, "pic.img", new_counts), (1, CUT_SHORT))
                    self.assertEqual(scratch.names(), ["mandtemp.dat"])
            with self.subTest(name, image="FIFO"), Scratch() as scratch:
                folder = scratch.path
                os.mkfifo(os.path.join(folder, "pic.fifo"))
                got = []

                def read_fifo():
                    with open(os.path.join(folder, "pic.fifo"), "rb") as f:
                        got.append(f.read())

                if whole:
                    self.assertEqual(band(folder, "pic.fifo", new_counts, read_fifo), (0, b""))
                    self.assertEqual(got, [expected])
                else:
                    # What went into the FIFO cannot be taken back; the status tells.
                    self.assertEqual(band(folder, "pic.fifo", new_counts, read_fifo),
                                     (1, CUT_SHORT))


if __name__ == "__main__":
    unittest.main()
