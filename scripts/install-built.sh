#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make install` and `make uninstall` for a build folder that `make build` made:
#
#   scripts/install-built.sh install BUILD PREFIX   install under DESTDIR (if set) + PREFIX
#   scripts/install-built.sh uninstall BUILD        remove what the last install installed
#
# install brings BUILD up to date first when BUILD is the caller's own, without configuring
# it again or installing any package; a build folder of another user (`sudo make install`
# after a user's `make build`) is installed as it stands, so that nothing in it becomes
# root's. The prefix is given at each install and never kept: the next one starts from
# /usr/local again. BUILD/install_files.txt lists the files installed (CMake's
# install_manifest.txt under DESTDIR) and BUILD/install_dirs.txt the folders the install
# made, which uninstall removes again when they are empty.
set -euo pipefail

usage() {
  echo "usage: $0 install BUILD PREFIX | uninstall BUILD" >&2
  exit 2
}

[ $# -ge 2 ] || usage
action=$1
build=$2
# A relative DESTDIR would name other folders once the manifest is read from elsewhere.
if [ -n "${DESTDIR:-}" ]; then
  case "$DESTDIR" in /*) ;; *) DESTDIR=$PWD/$DESTDIR ;; esac
  DESTDIR=${DESTDIR%/}
fi
manifest=$build/install_manifest.txt
installed_files=$build/install_files.txt
made_dirs=$build/install_dirs.txt
trial=

# Files written into another user's build folder are given to that user.
give_to_build_owner() {
  if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %u "$build")" != 0 ]; then
    chown --reference="$build" "$@"
  fi
}

install_built() {
  local prefix=$1
  case "$prefix" in
    /*) ;;
    *)
      echo "$0: PREFIX must be an absolute path, not '$prefix'" >&2
      exit 2
      ;;
  esac
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "$0: $build is not a build folder: run make build first" >&2
    exit 1
  fi
  if [ "$(stat -c %u "$build")" = "$(id -u)" ]; then
    cmake --build "$build" -j "${JOBS:-$(nproc)}"
  else
    echo "Installing $build as it was built by $(stat -c %U "$build"), without building it again"
  fi

  # Which folders the install makes: a trial install into an empty folder shows every
  # folder it needs, and those missing from the real destination are the ones it makes.
  trial=$(mktemp -d)
  trap 'rm -rf "$trial"' EXIT
  DESTDIR=$trial cmake --install "$build" --prefix "$prefix" >/dev/null
  rm -f "$manifest" "$installed_files" "$made_dirs"
  local dirs=() dir
  # DESTDIR itself, and the folders above it, when the install makes them.
  dir=${DESTDIR:-}
  while [ -n "$dir" ] && [ "$dir" != / ] && [ ! -d "$dir" ]; do
    dirs+=("$dir")
    dir=$(dirname "$dir")
  done
  while IFS= read -r -d '' dir; do
    [ -d "${DESTDIR:-}$dir" ] || dirs+=("${DESTDIR:-}$dir")
  done < <(cd "$trial" && find . -mindepth 1 -type d -printf '/%P\0')

  DESTDIR=${DESTDIR:-} cmake --install "$build" --prefix "$prefix"
  local path
  while IFS= read -r path || [ -n "$path" ]; do
    printf '%s%s\n' "${DESTDIR:-}" "$path"
  done <"$manifest" >"$installed_files"
  # Deepest first, the order in which uninstall removes them.
  if [ ${#dirs[@]} -gt 0 ]; then
    printf '%s\n' "${dirs[@]}" | LC_ALL=C sort -r >"$made_dirs"
  else
    : >"$made_dirs"
  fi
  give_to_build_owner "$manifest" "$installed_files" "$made_dirs"
}

uninstall_built() {
  if [ ! -f "$installed_files" ]; then
    echo "$0: nothing to uninstall: $installed_files is missing (make install writes it)" >&2
    exit 1
  fi
  local path
  while IFS= read -r path || [ -n "$path" ]; do
    [ -n "$path" ] || continue
    if [ -e "$path" ] || [ -L "$path" ]; then
      echo "-- Removing: $path"
      rm -f -- "$path"
    fi
  done <"$installed_files"
  if [ -f "$made_dirs" ]; then
    while IFS= read -r path; do
      [ -d "$path" ] || continue
      if rmdir -- "$path" 2>/dev/null; then
        echo "-- Removing: $path/"
      else
        echo "-- Keeping: $path/ (not empty)"
      fi
    done <"$made_dirs"
  fi
  rm -f -- "$manifest" "$installed_files" "$made_dirs"
}

case "$action" in
  install)
    [ $# -eq 3 ] || usage
    install_built "$3"
    ;;
  uninstall)
    [ $# -eq 2 ] || usage
    uninstall_built
    ;;
  *) usage ;;
esac
