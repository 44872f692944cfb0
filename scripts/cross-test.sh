#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the suite for other machines than this one and runs it there:
#   aarch64  64-bit ARM, cross-compiled, run under qemu-user on NEON (cortex-a72), SVE at
#            128 and 256 bits and SVE2 at 512 bits (max): the unit tests, then pelgrind's
#            end-to-end tests against the model with the program run under qemu;
#   i686     32-bit x86, cross-compiled, the whole suite run natively (with files of 3 GB in
#            it), then a count file and an image past 2 GiB (about 4.4 GB of disk a moment);
#   clang    this machine built with clang, the whole suite.
# Each also runs pelgrind on the usage examples and compares every byte it prints and writes
# with this machine's own build (GCC, in build-host).
# Usage: scripts/cross-test.sh aarch64|i686|clang|all ...
# The packages it needs (Debian multiarch) come from scripts/install-deps.sh's cross-TARGET
# purposes: installed as root; otherwise it prints the commands to run and fails. Folders: build-<target>. JOBS sets the parallel jobs, and
# CROSS_PYTHON_TESTS the Python tests run under qemu (a regular expression of names).
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
CROSS_PYTHON_TESTS=${CROSS_PYTHON_TESTS:-^(pelgrind_end_to_end|pelgrind_threaded_early_stop)(\..*)?$}
# The emulated processors: NEON, SVE at 128 and 256 bits, SVE2 at 512 bits.
AARCH64_CPUS=(cortex-a72 "max,sve-default-vector-length=16" "max,sve-default-vector-length=32" max)

configure_and_build() {  # folder, then cmake arguments
  local folder=$1
  shift
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release -DPELGRIND_BUILD_TESTS=ON \
    -DPELGRIND_WINDOW=OFF "$@"
  cmake --build "$folder" -j "$JOBS"
}

results=()
failures=0
record() {  # what, status, seconds
  local verdict=passed
  if [ "$2" -ne 0 ]; then
    verdict=FAILED
    failures=$((failures + 1))
  fi
  results+=("$(printf '%-66s %-7s %5d s' "$1" "$verdict" "$3")")
}

timed() {  # what, then the command
  local what=$1 start=$SECONDS status=0
  shift
  echo "=== $what"
  "$@" || status=$?
  record "$what" "$status" $((SECONDS - start))
}

# This machine's pelgrind, built as make build does, for the other builds to agree with.
build_host() {
  cmake -S . -B build-host -DCMAKE_BUILD_TYPE=Release -DPELGRIND_BUILD_TESTS=OFF \
    -DPELGRIND_WINDOW=OFF
  cmake --build build-host -j "$JOBS" --target pelgrind
}

same_as_host() {  # build folder, then the command that runs its programs, if any
  local build=$1
  shift
  scripts/compare-with-host.sh build-host/grind/pelgrind "$build/grind/pelgrind" "$@"
}

run_aarch64() {
  local build=build-aarch64 start=$SECONDS status=0
  configure_and_build "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake || status=$?
  record "aarch64 build" "$status" $((SECONDS - start))
  [ "$status" -eq 0 ] || return 0
  local python_tests
  python_tests=$(scripts/emulated-python-tests.py "$build" exclude-regex)
  for cpu in "${AARCH64_CPUS[@]}"; do
    QEMU_CPU=$cpu timed "aarch64 $cpu: unit tests" \
      ctest --test-dir "$build" -j "$JOBS" --output-on-failure -E "$python_tests"
    QEMU_CPU=$cpu timed "aarch64 $cpu: end to end" \
      scripts/emulated-python-tests.py "$build" run qemu-aarch64 "$CROSS_PYTHON_TESTS"
    QEMU_CPU=$cpu timed "aarch64 $cpu: usage examples as here" \
      same_as_host "$build" qemu-aarch64
  done
}

run_native() {  # name, then cmake arguments
  local name=$1 build=build-$1 start=$SECONDS status=0
  shift
  configure_and_build "$build" "$@" || status=$?
  record "$name build" "$status" $((SECONDS - start))
  [ "$status" -eq 0 ] || return 0
  timed "$name: whole suite" ctest --test-dir "$build" -j "$JOBS" --output-on-failure
  timed "$name: usage examples as here" same_as_host "$build"
}

# 32-bit x86 has files past 2 GiB only with a 64-bit off_t: the large-file tests once more,
# with the one that writes 4.4 GB.
run_i686() {
  run_native i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686.cmake
  [ -x build-i686/grind/pelgrind ] || return 0
  PEL_FILES_PAST_2GIB=1 timed "i686: count file and image past 2 GiB" \
    ctest --test-dir build-i686 -R '^robust_large_files[.]' --no-tests=error --output-on-failure
}

targets=("$@")
[ ${#targets[@]} -eq 1 ] && [ "${targets[0]}" = all ] && targets=(aarch64 i686 clang)
if [ ${#targets[@]} -eq 0 ]; then
  echo "usage: $0 aarch64|i686|clang|all ..." >&2
  exit 2
fi
for target in "${targets[@]}"; do
  case "$target" in
    aarch64 | i686 | clang) ;;
    *)
      echo "$0: unknown target $target (aarch64, i686, clang or all)" >&2
      exit 2
      ;;
  esac
done
scripts/install-deps.sh "${targets[@]/#/cross-}"
timed "host build" build_host

for target in "${targets[@]}"; do
  case "$target" in
    aarch64) run_aarch64 ;;
    i686) run_i686 ;;
    clang) CC=clang CXX=clang++ run_native clang ;;
  esac
done

echo "=== cross-test summary"
printf '%s\n' "${results[@]}"
[ "$failures" -eq 0 ]
