#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages as a user gets them: installs pelgrind and pelpaint from DIST (default
# dist/) with apt-get, computes the first usage example with the installed pelgrind and
# checks the picture with the installed pelpaint (no display), then purges both and checks
# that nothing of them is left. Root only: it installs and removes packages.
#
#   scripts/deb-test.sh [DIST]
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(realpath "${1:-dist}")

fail() {
  echo "deb-test: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "installs and purges packages: run it as root"

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
packages=(pelgrind pelpaint)
debs=()
for p in "${packages[@]}"; do
  debs+=("$dist/${p}_${version}_${arch}.deb")
  [ -f "${debs[-1]}" ] || fail "no ${debs[-1]}: make deb builds it"
done

installed() {
  dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qx installed
}

# What the packages put on the system, none of which may be there before.
ours() {
  compgen -G '/usr/bin/pel*' || true
  compgen -G '/usr/share/man/man1/pel*' || true
  compgen -G '/usr/share/doc/pelgrind*' || true
  compgen -G '/usr/share/doc/pelpaint*' || true
}

export DEBIAN_FRONTEND=noninteractive
for p in "${packages[@]}"; do
  if installed "$p"; then
    echo "deb-test: $p is installed from an earlier run; purging it first"
    apt-get -o DPkg::Lock::Timeout=600 purge -y -qq "$p"
  fi
done
left=$(ours)
[ -z "$left" ] || fail "files of the programs are there before the packages are:
$left"

echo "== apt-get install ${debs[*]}"
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${debs[@]}"
for p in "${packages[@]}"; do
  installed "$p" || fail "$p is not installed"
  [ "$(command -v "$p")" = "/usr/bin/$p" ] || fail "$p is not /usr/bin/$p on the PATH"
  dpkg -L "$p" | grep -qx "/usr/share/man/man1/$p.1.gz" || fail "$p has no man page"
  [ -f "/usr/share/man/man1/$p.1.gz" ] || fail "/usr/share/man/man1/$p.1.gz is missing"
done
listed=$(dpkg -L "${packages[@]}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
# No window system, as on a server or in CI.
unset DISPLAY WAYLAND_DISPLAY

echo "== pelgrind -2.000 -1.250 320 200 2.500 mandata.tmp < /dev/null"
pelgrind -2.000 -1.250 320 200 2.500 mandata.tmp </dev/null >summary.txt ||
  fail "pelgrind ended with status $?"
grep -q "Total Count was actually 64000.000000 pels." summary.txt ||
  fail "pelgrind's summary counts other than 64000 pels: $(cat summary.txt)"
grep -q "^Band boundries are : " summary.txt || fail "pelgrind's summary has no band boundaries"
# 320 and 200, then one code 0 to 3 a pel, each line ending in CR LF.
[ "$(head -c 10 mandata.tmp | od -An -c | tr -s ' ')" = " 3 2 0 \r \n 2 0 0 \r \n" ] ||
  fail "the picture does not start with 320 and 200"
[ "$(stat -c %s mandata.tmp)" -eq $((10 + 3 * 64000)) ] || fail "the picture is not 64000 pels"
[ -z "$(tail -c +11 mandata.tmp | tr -d '0123\r\n')" ] || fail "the picture holds codes but 0 to 3"
[ -f mandtemp.dat ] || fail "pelgrind wrote no mandtemp.dat"

echo "== pelpaint mandata.tmp < /dev/null"
pelpaint mandata.tmp </dev/null || fail "pelpaint ended with status $? on the picture"
if pelpaint missing.tmp </dev/null >/dev/null 2>&1; then
  fail "pelpaint ended with status 0 on a file that is not there"
fi
echo "== pelpng mandata.tmp mandata.png"
pelpng mandata.tmp mandata.png || fail "pelpng ended with status $? on the picture"
[ "$(head -c 8 mandata.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "pelpng wrote no PNG file"

cd /
echo "== apt-get purge ${packages[*]}"
apt-get -o DPkg::Lock::Timeout=600 purge -y -qq "${packages[@]}"
for p in "${packages[@]}"; do
  ! installed "$p" || fail "$p is still installed"
  if dpkg -L "$p" >/dev/null 2>&1; then fail "dpkg -L $p still lists files"; fi
done
# Every file the packages held is gone, and so is every folder that was theirs alone.
while IFS= read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then fail "$path is left after the purge"; fi
done <<<"$listed"
left=$(ours)
[ -z "$left" ] || fail "left after the purge:
$left"
echo "deb-test: installed, ran, purged; nothing left"
