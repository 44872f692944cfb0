#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the first usage example in a scratch folder, shows its picture, then writes it as a
# PNG file.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
mkdir -p scratch/demo
cd scratch/demo
"$build/grind/pelgrind" -2.000 -1.250 320 200 2.500 mandata.tmp
"$build/paint/pelpaint" mandata.tmp
"$build/pelpng/pelpng" mandata.tmp mandata.png
echo "The picture as a PNG file: $PWD/mandata.png"
