# SPDX-License-Identifier: MIT
# Where a Debian multiarch cross build finds the target's libraries, for the toolchain
# files beside this one (which set CMAKE_LIBRARY_ARCHITECTURE first). The target's
# libraries and package files live in /usr/lib/<triplet>, its headers in /usr/include
# with the host's, and its programs are never run at build time: tools come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${CMAKE_LIBRARY_ARCHITECTURE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Never the host's own libraries, which share the other folders' names.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# pkg-config reads the target's package files only.
set(ENV{PKG_CONFIG_LIBDIR}
  /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
