#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copies the source tree as it stands into DEST (which must not exist yet): what git tracks
# and the new files it would track; outside a git checkout, everything but the build
# folders (build*, dist, scratch).
#
#   scripts/copy-tree.sh DEST
set -euo pipefail
[ $# -eq 1 ] || {
  echo "usage: $0 DEST" >&2
  exit 2
}
dest=$(realpath -m "$1")
cd "$(dirname "$0")/.."
mkdir "$dest"
if git -c safe.directory='*' rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -c safe.directory='*' ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do
      if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
    done |
    tar --null --no-recursion -T - -cf - | tar -xf - -C "$dest"
else
  tar --exclude='./build*' --exclude=./dist --exclude=./scratch --exclude=./.git -cf - . |
    tar -xf - -C "$dest"
fi
