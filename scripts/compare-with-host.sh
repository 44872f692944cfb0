#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs pelgrind on the eight usage examples of its usage text twice, as this machine's build
# and as another build (for another machine, run through a command such as qemu-aarch64),
# and compares every byte each prints and writes: the summary, the count file and the image.
# Standard input is /dev/null, whose end answers the prompt.
#   scripts/compare-with-host.sh HOST_PELGRIND OTHER_PELGRIND [RUNNER...]
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 HOST_PELGRIND OTHER_PELGRIND [RUNNER...]" >&2
  exit 2
fi
host=$(realpath "$1")
other=$(realpath "$2")
shift 2
runner=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

examples=(
  "-2.000 -1.250 320 200 2.500"
  "-1.500 -0.500 320 200 0.500"
  "-1.250 -0.200 320 200 0.100"
  "-1.250 -0.180 320 200 0.030"
  "-1.235 -0.171 320 200 0.006"
  "-1.233 -0.169 320 200 0.001"
  "-1.233 -0.169 320 200 0.0001"
  "-1.233 -0.169 320 200 0.00001"
)

differing=0
for example in "${examples[@]}"; do
  read -r -a args <<<"$example"
  rm -rf "$work/host" "$work/other"
  mkdir "$work/host" "$work/other"
  (cd "$work/host" && "$host" "${args[@]}" mandata.tmp </dev/null >stdout)
  (cd "$work/other" && "${runner[@]}" "$other" "${args[@]}" mandata.tmp </dev/null >stdout)
  same=yes
  for file in stdout mandtemp.dat mandata.tmp; do
    if ! cmp -s "$work/host/$file" "$work/other/$file"; then
      echo "$example: $file differs from this machine's" >&2
      same=no
    fi
  done
  if [ "$same" = yes ]; then
    echo "$example: summary, counts and image as on this machine"
  else
    differing=$((differing + 1))
  fi
done
[ "$differing" -eq 0 ]
