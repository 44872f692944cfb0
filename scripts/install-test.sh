#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make install and make uninstall as people use them, on a copy of the tree that belongs to
# an ordinary user (nobody): the user's `make build`, then root's `make install` (as under
# sudo) and `make uninstall`, then the user's own installs with PREFIX and DESTDIR. Root
# only: it switches to the user with setpriv. Every install goes under a scratch folder;
# nothing is installed on the system.
#
#   scripts/install-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

fail() {
  echo "install-test: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "switches to an ordinary user and back: run it as root"
uid=$(id -u nobody 2>/dev/null || echo 65534)
gid=$(id -g nobody 2>/dev/null || echo 65534)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
tree=$scratch/tree
home=$scratch/home
mine=$scratch/user # where the user may install
scripts/copy-tree.sh "$tree"
mkdir "$home" "$mine"
chown -R "$uid:$gid" "$tree" "$home" "$mine"

as_user() {
  setpriv --reuid="$uid" --regid="$gid" --clear-groups env HOME="$home" "$@"
}

# apt-get must not run while installing: one on the PATH that says so and fails.
shim=$scratch/shim
mkdir "$shim"
printf '#!/bin/sh\necho "install-test: apt-get was run: $*" >&2\nexit 99\n' >"$shim/apt-get"
chmod 755 "$shim/apt-get"

not_the_users() {
  find "$tree" ! -uid "$uid" -print
}

# The files an install puts under ROOT (PREFIX under DESTDIR), sorted.
expected_under() {
  printf '%s\n' "$1/bin/pelgrind" "$1/bin/pelpaint" "$1/bin/pelpng" \
    "$1/share/man/man1/pelgrind.1" "$1/share/man/man1/pelpaint.1" \
    "$1/share/man/man1/pelpng.1" | sort
}
files_under() {
  find "$1" -type f | sort
}

echo "== the user's make build"
as_user make -C "$tree" build JOBS="$jobs" >"$scratch/build.log" 2>&1 ||
  fail "make build as the user failed: $(tail -20 "$scratch/build.log")"
cp -p "$tree/build/CMakeCache.txt" "$scratch/cache-before"

echo "== root's make install PREFIX=/usr DESTDIR=... (as under sudo)"
stage=$scratch/stage
PATH=$shim:$PATH make -C "$tree" install PREFIX=/usr DESTDIR="$stage" ||
  fail "root's make install failed"
[ "$(files_under "$stage")" = "$(expected_under "$stage/usr")" ] ||
  fail "root's install put other files: $(files_under "$stage")"
for p in grind/pelgrind paint/pelpaint pelpng/pelpng; do
  cmp "$tree/build/$p" "$stage/usr/bin/${p#*/}" || fail "${p#*/} installed is not the one built"
done
cmp "$tree/build/CMakeCache.txt" "$scratch/cache-before" || fail "make install configured again"
[ "$tree/build/CMakeCache.txt" -nt "$scratch/cache-before" ] &&
  fail "make install touched the build's configuration"
left=$(not_the_users)
[ -z "$left" ] || fail "root's make install left files of root's in the user's tree: $left"

echo "== the installed pelgrind runs"
run=$scratch/run
mkdir "$run"
(cd "$run" && "$stage/usr/bin/pelgrind" -2.000 -1.250 320 200 2.500 mandata.tmp </dev/null \
  >/dev/null) || fail "the installed pelgrind failed"
[ "$(stat -c %s "$run/mandata.tmp")" -eq $((10 + 3 * 64000)) ] || fail "no whole picture"

echo "== root's make uninstall keeps what it did not install"
echo "kept" >"$stage/usr/share/man/man1/other.1"
PATH=$shim:$PATH make -C "$tree" uninstall || fail "root's make uninstall failed"
[ "$(find "$stage" | sort)" = "$(printf '%s\n' "$stage" "$stage/usr" "$stage/usr/share" \
  "$stage/usr/share/man" "$stage/usr/share/man/man1" "$stage/usr/share/man/man1/other.1")" ] ||
  fail "make uninstall left or took other files: $(find "$stage")"
rm -rf "$stage"
left=$(not_the_users)
[ -z "$left" ] || fail "root's make uninstall left files of root's in the user's tree: $left"

echo "== the user's PREFIX=... make install, then make install DESTDIR=... without PREFIX"
as_user env PREFIX="$mine/first" make -C "$tree" install >/dev/null || fail "PREFIX install failed"
[ "$(files_under "$mine/first")" = "$(expected_under "$mine/first")" ] ||
  fail "PREFIX was not honoured: $(files_under "$mine")"
as_user make -C "$tree" install DESTDIR="$mine/staged" >/dev/null || fail "DESTDIR install failed"
[ "$(files_under "$mine/staged")" = "$(expected_under "$mine/staged/usr/local")" ] ||
  fail "the earlier PREFIX stuck, or DESTDIR was not honoured: $(files_under "$mine/staged")"

echo "== the user's make uninstall removes the last install, and all of it"
as_user make -C "$tree" uninstall >/dev/null || fail "make uninstall failed"
[ ! -e "$mine/staged" ] || fail "make uninstall left $(find "$mine/staged")"
[ "$(files_under "$mine/first")" = "$(expected_under "$mine/first")" ] ||
  fail "make uninstall removed files of an earlier install"
if as_user make -C "$tree" uninstall >/dev/null 2>&1; then
  fail "a second make uninstall found something to remove"
fi
left=$(not_the_users)
[ -z "$left" ] || fail "files of root's in the user's tree: $left"
echo "install-test: root installed the user's build as it stood; PREFIX and DESTDIR honoured" \
  "and not kept; uninstall removed exactly what was installed"
