// SPDX-License-Identifier: MIT
// The kernel's own reading of the processor against Highway's: both must name the same
// instruction sets, or pelgrind, which dispatches on its own reading, would run another
// kernel than the one the tests walk (or one the processor cannot run).
#include "kernel_target.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>

#include "fast_kernel.h"

namespace pel {
namespace {

TEST(KernelTarget, ReadsTheProcessorAsHighwayDoes) {
  const std::int64_t compiled = fast_kernel_compiled_targets();
  EXPECT_EQ(processor_kernel_targets() & compiled, hwy::SupportedTargets() & compiled)
      << "own 0x" << std::hex << processor_kernel_targets() << ", Highway's 0x"
      << hwy::SupportedTargets();
}

TEST(KernelTarget, DispatchFollowsHighwayWhereItIsLinked) {
  // Here libhwy is linked, so a target forced through it is the one dispatched to.
  for (const std::int64_t target : fast_kernel_targets()) {
    hwy::SetSupportedTargetsForTest(target);
    EXPECT_EQ(kernel_targets_allowed(), target);
    EXPECT_STREQ(fast_kernel_target(), hwy::TargetName(target));
    hwy::SetSupportedTargetsForTest(0);
  }
  EXPECT_EQ(kernel_targets_allowed(), hwy::SupportedTargets());
}

}  // namespace
}  // namespace pel
