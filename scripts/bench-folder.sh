# SPDX-License-Identifier: MIT
# Sourced by the benchmarks that write large files. bench_folder BYTES NAME checks that
# BENCH_DIR (default $TMPDIR, else /tmp) has BYTES free, makes a fresh folder NAME.XXXXXX
# there and sets work to it; the folder is removed on any exit.
bench_folder() {
  local base=${BENCH_DIR:-${TMPDIR:-/tmp}}
  local free
  free=$(df -B1 --output=avail "$base" | tail -n 1 | tr -d ' ')
  if [ "$free" -lt "$1" ]; then
    echo "$0: not enough free disk in $base: $((free / 1000000)) MB free," \
      "about $(($1 / 1000000)) MB needed (set BENCH_DIR to another folder)" >&2
    exit 1
  fi
  work=$(mktemp -d "$base/$2.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
