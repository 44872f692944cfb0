// SPDX-License-Identifier: MIT
// The plain reference kernel's counts of a region, and a comparison that names the first
// pels that differ: what the kernel, line pipeline and scan tests hold their results to.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "escape_time.h"
#include "scan_region.h"

namespace pel::testing {

// The whole picture as one block of lines.
inline std::vector<std::int16_t> block_counts(const ScanRegion& region, BlockKernel* kernel,
                                              KernelStats* stats = nullptr) {
  std::vector<double> reals;
  std::vector<double> imags;
  for (int y = 0; y < region.ydots; ++y) reals.push_back(line_real(region, y));
  for (int x = 0; x < region.xdots; ++x) imags.push_back(pel_imag(region, x));
  std::vector<std::int16_t> counts(reals.size() * imags.size(), -1);
  kernel(reals, imags, counts, stats);
  return counts;
}

inline std::vector<std::int16_t> reference_counts(const ScanRegion& region) {
  return block_counts(region, escape_counts_reference);
}

// The first lines of a picture, by the reference.
inline std::vector<std::int16_t> first_lines(ScanRegion region, std::int16_t lines) {
  region.ydots = lines;
  return reference_counts(region);
}

// Reports the first few pels that differ, by position and point.
inline void expect_same_counts(const ScanRegion& region, const std::vector<std::int16_t>& expected,
                               const std::vector<std::int16_t>& actual, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  int shown = 0;
  for (std::size_t i = 0; i < expected.size() && shown < 5; ++i) {
    if (actual[i] == expected[i]) continue;
    const int y = static_cast<int>(i / static_cast<std::size_t>(region.xdots));
    const int x = static_cast<int>(i % static_cast<std::size_t>(region.xdots));
    ADD_FAILURE() << what << ": pel " << x << " of line " << y << " (a = " << line_real(region, y)
                  << ", b = " << pel_imag(region, x) << ") counts " << actual[i]
                  << ", the reference " << expected[i];
    ++shown;
  }
}

}  // namespace pel::testing
