#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""pelpng against cat on large pictures, measured in the same run.

    scripts/bench-pelpng.py PELGRIND PELPNG SIZE...      (SIZE as 16384x10240)

For each size pelgrind makes the first usage example's region at that size (standard
input from /dev/null), then the image file is read in turn by `cat FILE >/dev/null`, by
`pelpng FILE out.png` and by `pelpng --width 2048 FILE small.png`, RUNS rounds (default
5) of the three, from the page cache (after a sync, one cat before the rounds fills it).
Printed: the median and best wall time of each, pelpng's median ratio to cat taken round
by round, and the largest peak memory (ru_maxrss) of each, which cannot read below this
script's own (about 15 MB, cat's figure): the child had it before it became the program.
pngcheck, where installed, checks both PNG files. The files go to a fresh folder under
BENCH_DIR (default $TMPDIR or /tmp), removed at the end; about 3.1 bytes a pel must be free
there (3.3 GB at 32767x32767), or the size is left out with a note."""
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = next((line.split(":", 1)[1].strip() for line in f
                          if line.startswith("model name")), "")
    except OSError:
        pass
    return "%s, %d processors (%s)" % (model or platform.processor(), os.cpu_count(),
                                       platform.machine())


def timed(argv, stdout=subprocess.DEVNULL):
    """Wall seconds and peak memory in MB of one run, which must succeed."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=stdout)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("%s failed with status %d" % (" ".join(argv), proc.returncode))
    return wall, usage.ru_maxrss / 1024


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    pelgrind, pelpng = (os.path.realpath(p) for p in sys.argv[1:3])
    runs = int(os.environ.get("RUNS", "5"))
    base = os.environ.get("BENCH_DIR", tempfile.gettempdir())
    print("machine: %s; load average %.1f" % (machine(), os.getloadavg()[0]))
    for size in sys.argv[3:]:
        width, height = (int(v) for v in size.split("x"))
        need = width * height * 31 // 10 + (256 << 20)
        free = shutil.disk_usage(base).free
        if free < need:
            print("%s: left out, %d MB free in %s and about %d MB needed" %
                  (size, free >> 20, base, need >> 20))
            continue
        folder = tempfile.mkdtemp(prefix="pelpng-bench-", dir=base)
        try:
            image = os.path.join(folder, "f.img")
            subprocess.run([pelgrind, "-2", "-1.25", str(width), str(height), "2.5", image],
                           cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           check=True)
            os.unlink(os.path.join(folder, "mandtemp.dat"))  # only the image file is read
            commands = {
                "cat": ["cat", image],
                "pelpng": [pelpng, image, os.path.join(folder, "out.png")],
                "pelpng --width 2048": [pelpng, "--width", "2048", image,
                                        os.path.join(folder, "small.png")],
            }
            # The new image file's pages go to disk first: writing them back while the
            # rounds run would slow whichever program met it.
            os.sync()
            timed(commands["cat"])
            walls = {name: [] for name in commands}
            peaks = {name: 0.0 for name in commands}
            for _ in range(runs):
                for name, argv in commands.items():
                    wall, peak = timed(argv)
                    walls[name].append(wall)
                    peaks[name] = max(peaks[name], peak)
            print("%s (%d MB image file, %d rounds):" %
                  (size, os.path.getsize(image) >> 20, runs))
            for name in commands:
                line = "  %-20s median %7.3f s  best %7.3f s  peak %6.1f MB" % (
                    name, statistics.median(walls[name]), min(walls[name]), peaks[name])
                if name != "cat":
                    ratio = statistics.median(a / b for a, b in zip(walls[name], walls["cat"]))
                    line += "  %5.2fx cat" % ratio
                print(line)
            for png in ("out.png", "small.png"):
                if shutil.which("pngcheck"):
                    check = subprocess.run(["pngcheck", os.path.join(folder, png)],
                                           capture_output=True, text=True)
                    print("  " + check.stdout.strip().replace(folder + "/", ""))
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    main()
