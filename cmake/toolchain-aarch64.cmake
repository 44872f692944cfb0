# SPDX-License-Identifier: MIT
# Cross build for 64-bit ARM on a Debian host with multiarch: the target's libraries
# (Highway, GoogleTest) come from packages such as libhwy-dev:arm64, and its programs run
# under qemu-user. qemu finds the target's loader at /lib/ld-linux-aarch64.so.1, where
# libc6:arm64 puts it; it is run without -L, since pointing it at a second copy of the
# loaders makes thread creation hang.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake
# QEMU_CPU chooses the emulated processor (cortex-a72 for NEON, max for SVE2).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

include(${CMAKE_CURRENT_LIST_DIR}/multiarch-search.cmake)

find_program(PEL_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PEL_QEMU_AARCH64})
