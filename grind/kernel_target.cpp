// SPDX-License-Identifier: MIT
#include "kernel_target.h"

// glibc's header declares its functions with C's _Bool, which GCC takes in C++ and clang
// does not: clang builds ask the processor themselves.
#if HWY_ARCH_X86 && __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#define PEL_X86_FEATURES_FROM_LIBC 1
#elif HWY_ARCH_X86
#include <cpuid.h>
#elif HWY_ARCH_ARM_A64
#include <asm/hwcap.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#endif

namespace pel {
namespace {

#if PEL_X86_FEATURES_FROM_LIBC

// The C library read the processor (cpuid, xgetbv) as the program started and says what
// the operating system lets it use: asking it costs nothing, while each cpuid on a virtual
// machine is a trip to the hypervisor (6-7 us on the 15-core AMD EPYC; seven of them here
// took 1 % of a 320 x 200 run). The same features as below.
std::int64_t x86_targets() {
  const bool ssse3 = CPU_FEATURE_ACTIVE(SSE2) && CPU_FEATURE_ACTIVE(SSSE3);
  const bool sse4 = ssse3 && CPU_FEATURE_ACTIVE(SSE4_1) && CPU_FEATURE_ACTIVE(SSE4_2) &&
                    CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(AES);
  const bool avx2_group = sse4 && CPU_FEATURE_ACTIVE(AVX) && CPU_FEATURE_ACTIVE(AVX2) &&
                          CPU_FEATURE_ACTIVE(FMA) && CPU_FEATURE_ACTIVE(F16C) &&
                          CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2) &&
                          CPU_FEATURE_ACTIVE(LZCNT);
  const bool avx512 = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512DQ) &&
                      CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL) &&
                      CPU_FEATURE_ACTIVE(AVX512CD);
  std::int64_t targets = 0;
  if (ssse3) targets |= HWY_SSSE3;
  if (sse4) targets |= HWY_SSE4;
  if (avx2_group) targets |= HWY_AVX2;
  if (avx2_group && avx512) targets |= HWY_AVX3;
  return targets;
}

#elif HWY_ARCH_X86

bool bit(std::uint32_t word, int index) { return ((word >> index) & 1) != 0; }

// Every feature the code of a target may use (its compiler target string, and LZCNT, which
// Highway assumes with AVX2), and the register state the operating system saves for it.
std::int64_t x86_targets() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return 0;
  const bool sse2 = bit(d, 26);
  const bool ssse3 = sse2 && bit(c, 0) && bit(c, 9);
  const bool sse4 = ssse3 && bit(c, 19) && bit(c, 20) && bit(c, 1) && bit(c, 25);  // +CLMUL, AES
  const bool fma = bit(c, 12);
  const bool avx = bit(c, 28);
  const bool f16c = bit(c, 29);
  const bool osxsave = bit(c, 27);

  unsigned ext_a = 0, ext_b = 0, ext_c = 0, ext_d = 0;
  const bool lzcnt = __get_cpuid(0x80000001u, &ext_a, &ext_b, &ext_c, &ext_d) != 0 && bit(ext_c, 5);
  unsigned l7_a = 0, l7_b = 0, l7_c = 0, l7_d = 0;
  if (__get_cpuid_count(7, 0, &l7_a, &l7_b, &l7_c, &l7_d) == 0) l7_b = 0;
  const bool bmi = bit(l7_b, 3), avx2 = bit(l7_b, 5), bmi2 = bit(l7_b, 8);
  const bool avx512 = bit(l7_b, 16) && bit(l7_b, 17) && bit(l7_b, 30) && bit(l7_b, 31) &&
                      bit(l7_b, 28);  // F, DQ, BW, VL, CD

  // The operating system saves the vector registers only where XCR0 says so: the YMM
  // halves for AVX, and the mask and upper ZMM registers for AVX-512.
  std::uint32_t xcr0 = 0;
  if (osxsave) {
    std::uint32_t high = 0;
    asm volatile("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
  }
  const bool ymm_saved = (xcr0 & 0x6) == 0x6;
  const bool zmm_saved = ymm_saved && (xcr0 & 0xe0) == 0xe0;

  std::int64_t targets = 0;
  if (ssse3) targets |= HWY_SSSE3;
  if (sse4) targets |= HWY_SSE4;
  const bool avx2_group = sse4 && avx && avx2 && fma && f16c && bmi && bmi2 && lzcnt && ymm_saved;
  if (avx2_group) targets |= HWY_AVX2;
  if (avx2_group && avx512 && zmm_saved) targets |= HWY_AVX3;
  return targets;
}

#elif HWY_ARCH_ARM_A64

std::int64_t arm_targets() {
  const unsigned long hw = ::getauxval(AT_HWCAP);
  const unsigned long hw2 = ::getauxval(AT_HWCAP2);
  std::int64_t targets = 0;
  if ((hw & HWCAP_AES) != 0) targets |= HWY_NEON;  // NEON's target includes the AES instructions
  if ((hw & HWCAP_SVE) == 0) return targets;
  targets |= HWY_SVE;
  const bool sve2 = (hw2 & HWCAP2_SVE2) != 0 && (hw2 & HWCAP2_SVEAES) != 0;
  if (sve2) targets |= HWY_SVE2;
  // The targets for one vector length: SVE at 256 bits, SVE2 at 128.
  const int length = ::prctl(PR_SVE_GET_VL, 0, 0, 0, 0);
  const int vector_bytes = length < 0 ? 0 : (length & PR_SVE_VL_LEN_MASK);
  if (vector_bytes == 32) targets |= HWY_SVE_256;
  if (sve2 && vector_bytes == 16) targets |= HWY_SVE2_128;
  return targets;
}

#endif

std::int64_t detect_targets() {
  std::int64_t targets = HWY_EMU128 | HWY_SCALAR;
#if HWY_ARCH_X86
  targets |= x86_targets();
#elif HWY_ARCH_ARM_A64
  targets |= arm_targets();
#endif
  return targets;
}

}  // namespace

std::int64_t processor_kernel_targets() {
  static const std::int64_t targets = detect_targets();
  return targets;
}

std::int64_t kernel_targets_allowed() {
  if (&hwy::SupportedTargets != nullptr) return hwy::SupportedTargets();
  return processor_kernel_targets();
}

}  // namespace pel
