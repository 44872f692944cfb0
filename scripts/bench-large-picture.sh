#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Large pictures from outside: pelgrind on the first usage example's region, standard input
# from /dev/null, timed phase by phase against dd writing the same number of bytes into the
# same folder in the same run, then pelpaint against cat reading the image file.
#
#   scripts/bench-large-picture.sh PELGRIND PELPAINT SIZE...     (SIZE as 16384x10240)
#
# The phases are seen on pelgrind's standard output, a pipe made line-buffered by stdbuf so
# that every line leaves the program when it is printed: the scan ends with the last
# progress line, the prompt and summary (with the count file's last write and close) end
# where the band boundaries are printed, banding ends when the program exits. The CPU time
# of each phase comes from /proc/PID/stat read at those moments (all threads). Nothing
# inside the programs is timed.
#
# The files are written to the page cache, as pelgrind writes them (it never syncs): dd
# runs without conv=fsync for the ratios, writing the count file's bytes and then the image
# file's, as pelgrind does; dd with conv=fsync is shown beside it as the disk's speed.
# `sync` runs before every pelgrind run, pelpaint, cat and pair of dd runs, so none starts
# with another's dirty pages. Each figure is the best of RUNS (default 3) rounds, dd's of
# three runs a round into the page cache (one with conv=fsync); peak
# memory is the largest ru_maxrss. The banding phase here includes putting the picture in
# place (its flush to the disk and the rename); scripts/bench-banding.sh tells them apart.
# The files go to a fresh folder under BENCH_DIR (default $TMPDIR or /tmp) and are removed
# on any exit. About 7 bytes a pel must be free there (8 GB at 32767x32767): the script
# refuses to start otherwise.
set -euo pipefail
. "$(dirname "$0")/bench-folder.sh"

if [ $# -lt 3 ]; then
  echo "usage: $0 PELGRIND PELPAINT SIZE... (SIZE as 16384x10240)" >&2
  exit 2
fi
pelgrind=$(realpath "$1")
pelpaint=$(realpath "$2")
shift 2
runs=${RUNS:-3}

largest=0
for size in "$@"; do
  if ! [[ $size =~ ^([0-9]+)x([0-9]+)$ ]]; then
    echo "$0: a size is WIDTHxHEIGHT, not '$size'" >&2
    exit 2
  fi
  pels=$((BASH_REMATCH[1] * BASH_REMATCH[2]))
  [ "$pels" -gt "$largest" ] && largest=$pels
done
# The count file takes up to 6 bytes a pel (about 4 in this region), the image file 3; dd's
# files are written only after pelgrind's are gone.
need=$((largest * 7 + 512 * 1024 * 1024))
bench_folder "$need" pelgrind-large

python3 - "$pelgrind" "$pelpaint" "$runs" "$work" "$@" <<'EOF'
import os
import signal
import subprocess
import sys
import time

pelgrind, pelpaint, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
dd_runs = 3  # into the page cache, after each pelgrind run
sizes = [tuple(int(v) for v in size.split("x")) for size in sys.argv[5:]]
tick = os.sysconf("SC_CLK_TCK")
if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
    signal.signal(signal.SIGINT, lambda *_: sys.exit(130))  # Ctrl-C: no traceback
image_name = "bench.img"
count_name = "mandtemp.dat"
progress_end = b" is complete\n"
band_heading = b"Band boundries are"


def cpu_seconds(pid):
    """User and system CPU seconds of every thread of a running process."""
    with open("/proc/%d/stat" % pid, "rb") as stat:
        fields = stat.read().rsplit(b")", 1)[1].split()
    return int(fields[11]) / tick, int(fields[12]) / tick


def ends_in(seen, old, pattern):
    """Whether the last `pattern` in `seen` ends within its newly read part."""
    at = seen.rfind(pattern)
    return at >= 0 and at + len(pattern) > old


def run_pelgrind(xdots, ydots):
    """Wall and CPU seconds of each phase of one run, and its peak memory in KiB."""
    os.sync()
    start = time.perf_counter()
    child = subprocess.Popen(
        ["stdbuf", "-oL", pelgrind, "-2.000", "-1.250", str(xdots), str(ydots), "2.500",
         image_name], cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, bufsize=0)
    out = child.stdout.fileno()
    scan_end = band_start = None
    scan_cpu = band_cpu = (0.0, 0.0)
    tail = b""
    while True:
        chunk = os.read(out, 1 << 16)
        if not chunk:
            break
        now = time.perf_counter()
        seen = tail + chunk
        if band_start is None:
            if ends_in(seen, len(tail), band_heading):
                band_start, band_cpu = now, cpu_seconds(child.pid)
            elif ends_in(seen, len(tail), progress_end):
                scan_end, scan_cpu = now, cpu_seconds(child.pid)
        tail = seen[-64:]
    child.stdout.close()
    _, status, usage = os.wait4(child.pid, 0)
    end = time.perf_counter()
    if status != 0 or scan_end is None or band_start is None:
        sys.exit("pelgrind %dx%d failed (status %d)" % (xdots, ydots, status))
    exit_cpu = (usage.ru_utime, usage.ru_stime)
    phases = {
        "scan": (scan_end - start, scan_cpu),
        "prompt and summary": (band_start - scan_end,
                               tuple(b - a for a, b in zip(scan_cpu, band_cpu))),
        "banding": (end - band_start, tuple(b - a for a, b in zip(band_cpu, exit_cpu))),
        "whole run": (end - start, exit_cpu),
    }
    return phases, usage.ru_maxrss


def timed(argv, env=None, quiet=False, sync=True):
    """Wall seconds and peak memory (KiB) of one command, output to /dev/null."""
    if sync:
        os.sync()
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=work, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL if quiet else None)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("%s failed (status %d)" % (argv[0], status))
    return wall, usage.ru_maxrss


def dd_pair(count_bytes, image_bytes, fsync):
    """Seconds dd takes to write the count file's bytes and then, with those still in the
    page cache as pelgrind leaves them, the image file's bytes."""
    os.sync()
    walls = []
    for name, nbytes in (("dd-counts.out", count_bytes), ("dd-image.out", image_bytes)):
        argv = ["dd", "if=/dev/zero", "of=" + os.path.join(work, name), "bs=1M",
                "iflag=count_bytes", "count=%d" % nbytes]
        walls.append(timed(argv + (["conv=fsync"] if fsync else []), quiet=True,
                           sync=False)[0])
    remove("dd-counts.out")
    remove("dd-image.out")
    return walls


def remove(name):
    try:
        os.unlink(os.path.join(work, name))
    except FileNotFoundError:
        pass


no_display = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
load = os.getloadavg()
print("\nLarge pictures, pelgrind -2.000 -1.250 X Y 2.500, standard input /dev/null, in %s"
      % os.path.dirname(work))
print("best of %d rounds; load average %.1f %.1f %.1f at the start" % ((runs,) + load))
print("each phase's time is its best round's; dd: the count file's bytes, then the image "
      "file's, from /dev/zero, bs=1M,\ninto the same folder; ratio = phase / dd (page cache); "
      "dd+fsync = to the disk")
print("user, system: CPU seconds of all threads in the best round's phase; cores: both "
      "over the phase's time")

for xdots, ydots in sizes:
    rounds, peak = [], 0
    paint, paint_peak, cat, sizes_seen = [], 0, [], None
    dd_count, dd_image, dd_count_sync, dd_image_sync = [], [], [], []
    for _ in range(runs):
        phases, rss = run_pelgrind(xdots, ydots)
        rounds.append(phases)
        peak = max(peak, rss)
        count_bytes = os.path.getsize(os.path.join(work, count_name))
        image_bytes = os.path.getsize(os.path.join(work, image_name))
        sizes_seen = (count_bytes, image_bytes)
        wall, rss = timed([pelpaint, image_name], env=no_display)
        paint.append(wall)
        paint_peak = max(paint_peak, rss)
        cat.append(timed(["cat", image_name])[0])
        remove(count_name)
        remove(image_name)
        # dd's speed into the page cache varies from run to run far more than pelgrind's:
        # several runs each round, so that the floor is its best case, not a slow one.
        for fsync, counts, image in [(False, dd_count, dd_image)] * dd_runs + [
                (True, dd_count_sync, dd_image_sync)]:
            count_wall, image_wall = dd_pair(count_bytes, image_bytes, fsync)
            counts.append(count_wall)
            image.append(image_wall)
    count_bytes, image_bytes = sizes_seen

    print("\n%dx%d: count file %.0f MB, image file %.0f MB, pelgrind's peak memory %.1f MB"
          % (xdots, ydots, count_bytes / 1e6, image_bytes / 1e6, peak / 1024))
    print("%-19s %9s %9s %7s %10s %8s %8s %6s" % ("phase", "time", "dd", "ratio", "dd+fsync",
                                                   "user", "system", "cores"))
    references = {"scan": (dd_count, dd_count_sync), "banding": (dd_image, dd_image_sync),
                  "whole run": ([a + b for a, b in zip(dd_count, dd_image)],
                                [a + b for a, b in zip(dd_count_sync, dd_image_sync)])}
    for phase in ("scan", "prompt and summary", "banding", "whole run"):
        wall, cpu = min((r[phase] for r in rounds), key=lambda p: p[0])
        user, system = cpu
        line = "%-19s %7.3f s" % (phase, wall)
        if phase in references:
            page, disk = references[phase]
            line += " %7.3f s %6.2fx %8.3f s" % (min(page), wall / min(page), min(disk))
        else:
            line += " %9s %7s %10s" % ("", "", "")
        line += " %6.2f s %6.2f s %6.1f" % (user, system,
                                            (user + system) / wall if wall > 0 else 0.0)
        print(line)
    print("pelpaint (no display, no terminal) %.3f s, peak memory %.1f MB; cat %.3f s; "
          "pelpaint / cat %.2fx" % (min(paint), paint_peak / 1024, min(cat),
                                    min(paint) / min(cat)))

load = os.getloadavg()
print("\nload average %.1f %.1f %.1f at the end" % load)
EOF
