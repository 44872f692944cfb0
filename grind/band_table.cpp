// SPDX-License-Identifier: MIT
#include "band_table.h"

#include <cstddef>

namespace pel {
namespace {

constexpr std::int16_t band_colour[boundary_count] = {1, 2, 3, 1, 2, 3, 1, 2, 3};

}  // namespace

BandBoundaries band_boundaries(const Histogram& histogram, double pel_total) {
  BandBoundaries boundary{};
  const double band_size = pel_total / static_cast<double>(band_count);
  double running = 0.0;
  // Slots above the cap never take part: pels that never escaped count in the total only.
  for (int i = 0; i <= iteration_cap; ++i) {
    running = histogram[static_cast<std::size_t>(i)] + running;
    if (running < band_size) {
      boundary[0] = i;
      continue;
    }
    for (int k = 1; k < boundary_count; ++k) {
      if (band_size * static_cast<double>(k + 1) > running) {
        boundary[static_cast<std::size_t>(k)] = i;
        break;
      }
    }
  }
  return boundary;
}

std::int16_t colour_code(std::int64_t n, const BandBoundaries& boundaries) {
  const double count = static_cast<double>(n);
  for (std::size_t k = 0; k < boundary_count; ++k) {
    if (count < boundaries[k]) return band_colour[k];
  }
  return 0;
}

}  // namespace pel
