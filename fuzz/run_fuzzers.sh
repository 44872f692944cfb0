#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target built in a folder for a bounded time each, starting from its
# committed corpus (fuzz/corpus/<target>: the named cases by hand, the rest what a long
# campaign found, minimized to the inputs that reach a new edge) plus what earlier runs in
# that folder found. Fails when any run finds a
# crash, a leak, undefined behaviour or a broken check; the input that did it is kept in
# <folder>/fuzz-artifacts/.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-60}
seeds=$(cd "$(dirname "$0")/corpus" && pwd)

failed=0
for fuzzer in "$build"/fuzzers/*_fuzz; do
  name=$(basename "$fuzzer" _fuzz)
  found="$build/fuzz-corpus/$name"
  log="$build/fuzz-$name.log"
  mkdir -p "$found" "$build/fuzz-artifacts"
  echo "fuzz $name: ${seconds} s"
  status=0
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$name-" "$found" "$seeds/$name" >"$log" 2>&1 ||
    status=$?
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log" |
    sed 's/^/  /' || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz $name FAILED (status $status); the report:" >&2
    grep -E -A 30 '==[0-9]+==|^viewer:|^record reader:|^terminal answers:|^pelpng:|runtime error' "$log" | head -60 >&2 || true
    failed=1
  fi
done
exit "$failed"
