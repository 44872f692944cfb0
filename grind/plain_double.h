// SPDX-License-Identifier: MIT
// The counts depend on every operation of the iteration rounding to a 64-bit double at
// once. A compiler that evaluates in a wider format (the x87 unit's extended precision on
// 32-bit x86) changes some of them, so such a build is refused here; on 32-bit x86 build
// with SSE2 arithmetic instead (-msse2 -mfpmath=sse).
#pragma once

#include <cfloat>

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "double arithmetic is wider than double here: on 32-bit x86 use -msse2 -mfpmath=sse"
#endif
