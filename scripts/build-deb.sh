#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages, unsigned, from a copy of the source tree and puts them, with
# their .buildinfo and .changes, in OUT_DIR (default dist/); then checks them with lintian,
# which fails the run on any error or warning.
#
#   scripts/build-deb.sh [OUT_DIR]
#
# The copy (in build-deb/, removed afterwards) keeps dpkg-buildpackage's products and
# debian/'s build folders out of the tree; it holds what git tracks and the new files it
# would track, as they stand. JOBS sets how many compile jobs run at a time
# (default: every processor); DEB_BUILD_OPTIONS is passed on (nocheck skips the unit tests).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-dist}
jobs=${JOBS:-auto}
stage=build-deb

version=$(dpkg-parsechangelog -S Version)
source=$(dpkg-parsechangelog -S Source)
arch=$(dpkg --print-architecture)
changes=${source}_${version}_${arch}.changes

rm -rf "$stage"
mkdir "$stage"
scripts/copy-tree.sh "$stage/src"

(cd "$stage/src" && dpkg-buildpackage -us -uc -b "-j$jobs")

mkdir -p "$out"
# The files the .changes names, and the .changes itself.
mapfile -t files < <(sed -n '/^Files:/,/^[^ ]/{/^ /s/.* //p}' "$stage/$changes")
for f in "${files[@]}" "$changes"; do
  mv -f "$stage/$f" "$out/"
done
rm -rf "$stage"

echo "In $out/:"
printf '  %s\n' "${files[@]}" "$changes"
lintian --fail-on error,warning --display-info "$out/$changes"
echo "lintian: no errors, no warnings"
