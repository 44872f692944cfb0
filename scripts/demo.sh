#!/usr/bin/env bash
# Runs the first usage example in a scratch folder, then shows its picture.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
mkdir -p scratch/demo
cd scratch/demo
"$build/grind/pelgrind" -2.000 -1.250 320 200 2.500 mandata.tmp
"$build/paint/pelpaint" mandata.tmp
