#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that one or more purposes need:
#
#   scripts/install-deps.sh [PURPOSE...]         install what is missing (default: build)
#   scripts/install-deps.sh --list [PURPOSE...]  print the packages, one a line; install nothing
#
#   build  compile and install both programs (what `make build` and `make install` need)
#   test   the test suite: GoogleTest, Python, a private X server and the terminals it drives
#   fuzz   the libFuzzer targets: clang and its sanitizer runtime
#   bench  the benchmarks: Google Benchmark and what the benchmark scripts run
#   deb    the Debian packages (`make deb`): the packaging tools, lintian and the unit tests
#   cross-aarch64, cross-i686, cross-clang
#          scripts/cross-test.sh's builds for other machines: the cross compiler, qemu-user
#          and the target's own copies of the libraries (Debian multiarch; the window is left
#          out there, so no SDL2), or clang for this machine
#
# Every purpose includes build, since each of them builds the programs first. A package
# named NAME:ARCH is another architecture's copy; that architecture is added to dpkg's
# foreign ones first. As root the missing packages are installed with apt-get; otherwise the
# script prints the exact commands to run and fails when anything is missing.
set -euo pipefail

packages_for() {
  case "$1" in
    build)
      # Under Wayland, SDL draws the window's title bar through libdecor's plugin where the
      # desktop leaves decorations to the program (weston, GNOME).
      echo g++ cmake make pkg-config libhwy-dev libsdl2-dev libx11-dev libpng-dev zlib1g-dev \
        libdecor-0-plugin-1-cairo
      ;;
    test)
      # kitty draws with OpenGL (Mesa's software renderer under Xvfb); xterm wants its usual
      # bitmap fonts, kitty, mlterm and sakura (a VTE terminal) a monospace one.
      echo libgtest-dev libgmock-dev python3 xvfb xauth xdotool x11-utils imagemagick \
        xterm xfonts-base kitty mlterm sakura tmux libgl1-mesa-dri fonts-dejavu-core pngcheck
      # The man pages' lint.
      echo mandoc groff-base
      # The programs seen from outside (strace), over ssh on the loopback and in GNU screen.
      echo strace openssh-server openssh-client screen
      ;;
    fuzz)
      echo clang libclang-rt-14-dev
      ;;
    bench)
      echo libbenchmark-dev python3
      ;;
    deb)
      echo build-essential dpkg-dev debhelper lintian mandoc groff-base libgtest-dev \
        libgmock-dev python3
      ;;
    cross-aarch64)
      echo g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64 libhwy-dev:arm64 \
        libgtest-dev:arm64 libgmock-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64
      ;;
    cross-i686)
      echo g++-i686-linux-gnu libc6:i386 libstdc++6:i386 libhwy-dev:i386 libgtest-dev:i386 \
        libgmock-dev:i386 libpng-dev:i386 zlib1g-dev:i386
      ;;
    cross-clang)
      echo clang
      ;;
    *)
      return 1
      ;;
  esac
}

usage() {
  echo "usage: $0 [--list] [build|test|fuzz|bench|deb|cross-aarch64|cross-i686|cross-clang ...]" >&2
  exit 2
}

list_only=0
if [ "${1:-}" = "--list" ]; then
  list_only=1
  shift
fi
case "${1:-}" in -h | --help) usage ;; esac
purposes=("$@")
[ ${#purposes[@]} -eq 0 ] && purposes=(build)

# build first, then each purpose's own packages, each package once.
wanted=()
for purpose in build "${purposes[@]}"; do
  names=$(packages_for "$purpose") || {
    echo "$0: unknown purpose '$purpose'" >&2
    usage
  }
  for p in $names; do
    case " ${wanted[*]} " in *" $p "*) ;; *) wanted+=("$p") ;; esac
  done
done

if [ "$list_only" -eq 1 ]; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

# Installed for the architecture asked for: NAME:ARCH for ARCH, a plain NAME for this
# machine's (or for all). Another architecture's copy of a multiarch library does not count.
native=$(dpkg --print-architecture)
installed() {
  local arch=$native
  case "$1" in *:*) arch=${1#*:} ;; esac
  dpkg-query -W -f='${Status} ${Architecture}\n' "$1" 2>/dev/null |
    grep -Eq "^install ok installed ($arch|all)$"
}

missing=()
new_arches=()
for p in "${wanted[@]}"; do
  installed "$p" && continue
  missing+=("$p")
  case "$p" in
    *:*)
      arch=${p#*:}
      if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        case " ${new_arches[*]} " in *" $arch "*) ;; *) new_arches+=("$arch") ;; esac
      fi
      ;;
  esac
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  for arch in "${new_arches[@]}"; do dpkg --add-architecture "$arch"; done
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages for ${purposes[*]}. Install them as root with:" >&2
  for arch in "${new_arches[@]}"; do echo "  dpkg --add-architecture $arch" >&2; done
  echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
