#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Banding against the write floor: pelgrind on the first usage example's region at SIZE
# (default 16384x10240), its banding phase timed from outside, against dd writing the image
# file's bytes into the same folder, dd runs interleaved with the pelgrind runs, all in one
# run of this script.
#
#   scripts/bench-banding.sh PELGRIND [SIZE]         (RUNS rounds, default 5)
#
# Banding starts when pelgrind prints the band boundaries (its standard output is a pipe
# made line-buffered by stdbuf) and ends when the program exits. It includes putting the
# picture in place: the flush of the image file to the disk and the rename. It is set beside
# the best dd into the page cache (the floor) and the best dd with conv=fsync (the floor
# with the flush that pelgrind does too), best against best and median against best.
# Where strace is there, each round runs pelgrind a second time under it, with only fsync
# and rename traced (seccomp-bpf: no other system call stops), so that the flush can be
# told apart: "writes" is that run's banding without it. A traced run starts its threads
# more slowly, so its figures stand apart from the untraced ones.
# Every round syncs before each command, runs pelgrind (and pelgrind traced), then dd twice
# into the page cache, dd once with conv=fsync and cat reading the count file. The files go
# to a fresh folder under BENCH_DIR (default $TMPDIR or /tmp) and are removed on any exit.
set -euo pipefail
. "$(dirname "$0")/bench-folder.sh"

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 PELGRIND [SIZE] (SIZE as 16384x10240)" >&2
  exit 2
fi
pelgrind=$(realpath "$1")
size=${2:-16384x10240}
if ! [[ $size =~ ^([0-9]+)x([0-9]+)$ ]]; then
  echo "$0: a size is WIDTHxHEIGHT, not '$size'" >&2
  exit 2
fi
runs=${RUNS:-5}
pels=$((BASH_REMATCH[1] * BASH_REMATCH[2]))
# The count file takes up to 6 bytes a pel (about 4 in this region), the image file 3.
need=$((pels * 9 + 512 * 1024 * 1024))
bench_folder "$need" pelgrind-banding

python3 - "$pelgrind" "$size" "$runs" "$work" <<'EOF'
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

pelgrind, size, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
xdots, ydots = (int(v) for v in size.split("x"))
if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
    signal.signal(signal.SIGINT, lambda *_: sys.exit(130))  # Ctrl-C: no traceback
image_name = "bench.img"
count_name = "mandtemp.dat"
band_heading = b"Band boundries are"
trace = os.path.join(work, "flush.trace")
strace = shutil.which("strace")
if strace is not None:
    # Only the flush is traced; a strace that cannot trace here (no seccomp-bpf, no ptrace
    # in a container) is left out.
    probe = subprocess.run([strace, "-f", "--seccomp-bpf", "-e", "trace=fsync", "-o",
                            os.devnull, "true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        strace = None
syscall_time = re.compile(rb"^\d+\s+(fsync|fdatasync|rename|renameat2?)\(.*<([0-9.]+)>\s*$")


def run_pelgrind(traced):
    """Seconds of the banding phase, and of its flush and rename (None untraced)."""
    os.sync()
    argv = ["stdbuf", "-oL", pelgrind, "-2.000", "-1.250", str(xdots), str(ydots), "2.500",
            image_name]
    if traced:
        argv = [strace, "-f", "--seccomp-bpf", "-qq", "-T", "-e", "trace=fsync,fdatasync,"
                "rename,renameat,renameat2", "-o", trace] + argv
    child = subprocess.Popen(argv, cwd=work, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, bufsize=0)
    band_start, tail = None, b""
    while True:
        chunk = os.read(child.stdout.fileno(), 1 << 16)
        if not chunk:
            break
        seen = tail + chunk
        if band_start is None and band_heading in seen:
            band_start = time.perf_counter()
        tail = seen[-64:]
    child.stdout.close()
    status = child.wait()
    end = time.perf_counter()
    if status != 0 or band_start is None:
        sys.exit("pelgrind %s failed (status %d)" % (size, status))
    flush = None
    if traced:
        flush = 0.0
        with open(trace, "rb") as lines:
            for line in lines:
                found = syscall_time.match(line)
                if found:
                    flush += float(found.group(2))
        os.unlink(trace)
    return end - band_start, flush


def timed(argv, stdout=subprocess.DEVNULL):
    """Wall seconds of one command, after a sync."""
    os.sync()
    start = time.perf_counter()
    status = subprocess.call(argv, cwd=work, stdin=subprocess.DEVNULL, stdout=stdout,
                             stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("%s failed (status %d)" % (argv[0], status))
    return wall


def dd(nbytes, fsync):
    out = os.path.join(work, "dd.out")
    wall = timed(["dd", "if=/dev/zero", "of=" + out, "bs=1M", "iflag=count_bytes",
                  "count=%d" % nbytes] + (["conv=fsync"] if fsync else []))
    os.unlink(out)
    return wall


def remove(name):
    try:
        os.unlink(os.path.join(work, name))
    except FileNotFoundError:
        pass


folder = os.path.dirname(work)
fs = subprocess.run(["df", "--output=fstype", work], capture_output=True,
                    text=True).stdout.split()[-1]
load = os.getloadavg()
print("\nBanding at %dx%d, pelgrind -2.000 -1.250 %d %d 2.500, in %s (%s)"
      % (xdots, ydots, xdots, ydots, folder, fs))
print("%d rounds, each: pelgrind%s, dd twice into the page cache, dd conv=fsync, cat of the "
      "count file;\nload average %.1f %.1f %.1f at the start"
      % ((runs, "" if strace is None else ", pelgrind under strace") + load))

banding, traced, flushes, dd_page, dd_disk, cat = [], [], [], [], [], []
image_bytes = count_bytes = 0
for _ in range(runs):
    banding.append(run_pelgrind(False)[0])
    if strace is not None:
        remove(image_name)
        wall, flush = run_pelgrind(True)
        traced.append(wall)
        flushes.append(flush)
    image_bytes = os.path.getsize(os.path.join(work, image_name))
    count_bytes = os.path.getsize(os.path.join(work, count_name))
    remove(image_name)
    with open(os.devnull, "wb") as null:
        cat.append(timed(["cat", count_name], stdout=null))
    remove(count_name)
    dd_page += [dd(image_bytes, False), dd(image_bytes, False)]
    dd_disk.append(dd(image_bytes, True))

median = statistics.median
print("image file %.0f MB, count file %.0f MB" % (image_bytes / 1e6, count_bytes / 1e6))
print("dd bs=1M into the page cache: best %.3f s, median %.3f s of %d runs; with conv=fsync: "
      "best %.3f s, median %.3f s of %d" % (min(dd_page), median(dd_page), len(dd_page),
                                            min(dd_disk), median(dd_disk), len(dd_disk)))
# The first dd of a pair comes just after pelgrind's files were removed. On the virtual
# machine this was measured on, such a run took up to seven times as long, nearly all of
# it in the kernel clearing the new page cache pages: the first use of memory just freed.
print("dd into the page cache, the second of each pair only: best %.3f s, median %.3f s"
      % (min(dd_page[1::2]), median(dd_page[1::2])))
print("cat of the count file to /dev/null (the read side): best %.3f s" % min(cat))
print("banding: best %.3f s, median %.3f s of %d runs"
      % (min(banding), median(banding), len(banding)))
print("banding / best dd:              best %.2fx, median %.2fx"
      % (min(banding) / min(dd_page), median(banding) / min(dd_page)))
print("banding / best dd with fsync:   best %.2fx, median %.2fx"
      % (min(banding) / min(dd_disk), median(banding) / min(dd_disk)))
if strace is not None:
    writes = [b - f for b, f in zip(traced, flushes)]
    print("under strace (fsync and rename traced): banding best %.3f s, median %.3f s; its "
          "flush and rename best %.3f s, median %.3f s;\n  its writes without them best "
          "%.3f s, median %.3f s = %.2fx the best dd"
          % (min(traced), median(traced), min(flushes), median(flushes), min(writes),
             median(writes), min(writes) / min(dd_page)))
else:
    print("(no strace: the flush is not told apart)")
load = os.getloadavg()
print("load average %.1f %.1f %.1f at the end" % load)
EOF
