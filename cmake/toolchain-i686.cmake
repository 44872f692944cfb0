# SPDX-License-Identifier: MIT
# Cross build for 32-bit x86 on a Debian host with multiarch: the target's libraries come
# from packages such as libhwy-dev:i386, and its programs run natively on an x86-64 kernel.
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686.cmake
# The arithmetic is SSE2's, rounding every operation to double as the counts require:
# the x87 unit's default extended precision changes some of them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

include(${CMAKE_CURRENT_LIST_DIR}/multiarch-search.cmake)
