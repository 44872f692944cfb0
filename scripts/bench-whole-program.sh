#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-program comparison: pelgrind end to end on the first usage example's region, standard
# input from /dev/null, built with the SIMD kernel against built with the plain one. Prints
# the best wall time of a few runs and the peak resident memory.
#
#   scripts/bench-whole-program.sh FAST_PELGRIND PLAIN_PELGRIND [RUNS]
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 FAST_PELGRIND PLAIN_PELGRIND [RUNS]" >&2
  exit 2
fi
fast=$(realpath "$1")
plain=$(realpath "$2")
runs=${3:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/pelgrind-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$fast" "$plain" "$runs" "$work" <<'EOF'
import os
import subprocess
import sys
import time

fast, plain, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]


def run(binary, xdots, ydots):
    """Best wall time and largest peak resident memory (KiB) of `runs` runs."""
    best, peak = float("inf"), 0
    for _ in range(runs):
        start = time.perf_counter()
        child = subprocess.Popen(
            [binary, "-2.000", "-1.250", str(xdots), str(ydots), "2.500", "bench.img"],
            cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        if status != 0:
            sys.exit("%s failed with status %d" % (binary, status))
        best, peak = min(best, wall), max(peak, usage.ru_maxrss)
    return best, peak


print("\npelgrind end to end, -2.000 -1.250 X Y 2.500, standard input /dev/null, best of %d"
      % runs)
print("%-12s %12s %12s %12s %12s %9s" % ("picture", "plain wall", "plain RSS", "fast wall",
                                         "fast RSS", "speed-up"))
for xdots, ydots in ((2048, 1280), (8192, 5120)):
    plain_wall, plain_rss = run(plain, xdots, ydots)
    fast_wall, fast_rss = run(fast, xdots, ydots)
    print("%-12s %10.3f s %9.1f MB %10.3f s %9.1f MB %8.1fx" % (
        "%dx%d" % (xdots, ydots), plain_wall, plain_rss / 1024, fast_wall, fast_rss / 1024,
        plain_wall / fast_wall))
EOF
