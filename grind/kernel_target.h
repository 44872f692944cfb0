// SPDX-License-Identifier: MIT
// Which of the kernel's instruction sets this processor runs, asked of the processor itself,
// and the dispatch tables that call the kernel compiled for the best of them. Highway's own
// dispatch asks libhwy, whose load-time set-up costs every process several milliseconds;
// here nothing but the headers is used, and pelgrind does not link the library.
//
// A program that does link libhwy (the tests, the benchmarks) dispatches as Highway itself
// would, on libhwy's choice, so that hwy::SetSupportedTargetsForTest forces the kernel onto
// one instruction set there.
#pragma once

#include <hwy/targets.h>

#include <bit>
#include <cstddef>
#include <cstdint>

// Weak: resolved in a program that links libhwy, null in one that does not.
namespace hwy {
__attribute__((weak)) std::int64_t SupportedTargets();
__attribute__((weak)) ChosenTarget& GetChosenTarget();
}  // namespace hwy

namespace pel {

// The instruction sets this processor and its operating system run, as Highway's target
// bits (HWY_AVX2, HWY_NEON, ...), read from the processor once; the portable ones
// (HWY_EMU128, HWY_SCALAR) are always among them.
std::int64_t processor_kernel_targets();

// The instruction sets the kernel may dispatch to: processor_kernel_targets(), or libhwy's
// answer in a program that links it (which reads the processor afresh each time, for tens
// of microseconds: not for every block).
std::int64_t kernel_targets_allowed();

// The entry of a dispatch table (laid out as below) for the best target that is both
// compiled and allowed; the last entry, the portable fallback, when none is.
inline std::size_t kernel_dispatch_index(std::int64_t compiled_targets) {
  if (&hwy::GetChosenTarget != nullptr && &hwy::SupportedTargets != nullptr) {
    // As HWY_DYNAMIC_DISPATCH: libhwy's choice, made at the first call and again after a
    // test has forced other targets (which resets it). GetIndex() keeps to the targets
    // compiled here, HWY_TARGETS of the file that calls this.
    hwy::ChosenTarget& chosen = hwy::GetChosenTarget();
    if (!chosen.IsInitialized()) chosen.Update(hwy::SupportedTargets());
    return chosen.GetIndex();
  }
  const std::int64_t usable = processor_kernel_targets() & compiled_targets;
  const std::uint64_t entries =
      static_cast<std::uint64_t>(HWY_CHOSEN_TARGET_SHIFT(usable) | HWY_CHOSEN_TARGET_MASK_SCALAR);
  return static_cast<std::size_t>(std::countr_zero(entries));
}

}  // namespace pel

// PEL_KERNEL_EXPORT(F) makes the table of F compiled for each target, in the layout of
// Highway's own tables (entry 0, Highway's first-call hook, unused); PEL_KERNEL_DISPATCH(F)
// is F for the best target. Both are used where HWY_EXPORT would be, after the per-target
// code (with HWY_ONCE set and <hwy/highway.h> included).
#define PEL_KERNEL_EXPORT(FUNC_NAME)                                         \
  static decltype(&HWY_STATIC_DISPATCH(FUNC_NAME)) const HWY_DISPATCH_TABLE( \
      FUNC_NAME)[HWY_MAX_DYNAMIC_TARGETS + 2] = {                            \
      nullptr,                                                               \
      HWY_CHOOSE_TARGET_LIST(FUNC_NAME),                                     \
      HWY_CHOOSE_FALLBACK(FUNC_NAME),                                        \
  }
#define PEL_KERNEL_DISPATCH(FUNC_NAME) \
  (*(HWY_DISPATCH_TABLE(FUNC_NAME)[::pel::kernel_dispatch_index(HWY_TARGETS)]))
