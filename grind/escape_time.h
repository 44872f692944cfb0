// SPDX-License-Identifier: MIT
// The escape-time iteration, transcribed operation by operation. The order of every
// floating-point operation decides the last bits of the iterate and so some counts: this
// plain version is the reference that every faster kernel must match bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "count_range.h"
#include "plain_double.h"  // refuses a build whose doubles evaluate wider

namespace pel {

// Iteration count of the point a + bi: 0 when the point itself has modulus 2 or more,
// largest_count when it never reaches 2 within the cap, otherwise the iterations it took.
inline std::int16_t escape_count_reference(double a, double b) {
  double zr = 0.0;
  double zi = 0.0;
  double m = std::sqrt(b * b + a * a);
  std::int16_t n = 0;
  while (m < 2.0 && n <= iteration_cap) {
    const double new_zr = (zr * zr - zi * zi) + a;
    const double new_zi = ((zr * 2.0) * zi) + b;
    m = std::sqrt(new_zi * new_zi + new_zr * new_zr);
    zr = new_zr;
    zi = new_zi;
    ++n;
  }
  return n;
}

// What one call of a block kernel did, for the benchmarks: the vector steps taken by the
// whole group of lanes and the lane iterations spent on pels (the rest of the lane slots
// idled or overshot).
struct KernelStats {
  std::uint64_t steps = 0;
  std::uint64_t lane_slots = 0;
  std::uint64_t lane_iterations = 0;
};

// A block kernel: the counts of line_real.size() lines of pel_imag.size() pels each, line
// by line, count [y * width + x] for the point line_real[y] + pel_imag[x] i. Only the whole
// lines that counts has room for are computed.
using BlockKernel = void(std::span<const double> line_real, std::span<const double> pel_imag,
                         std::span<std::int16_t> counts, KernelStats* stats);

// The lines of a block that a block kernel computes.
inline std::size_t block_lines(std::span<const double> line_real, std::span<const double> pel_imag,
                               std::span<std::int16_t> counts) {
  const std::size_t width = pel_imag.size();
  return width == 0 ? 0 : std::min(line_real.size(), counts.size() / width);
}

// The block kernel of the reference iteration, one pel after the other on one lane.
inline void escape_counts_reference(std::span<const double> line_real,
                                    std::span<const double> pel_imag,
                                    std::span<std::int16_t> counts, KernelStats* stats = nullptr) {
  const std::size_t width = pel_imag.size();
  const std::size_t lines = block_lines(line_real, pel_imag, counts);
  std::uint64_t iterations = 0;
  for (std::size_t y = 0; y < lines; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::int16_t n = escape_count_reference(line_real[y], pel_imag[x]);
      counts[y * width + x] = n;
      iterations += static_cast<std::uint64_t>(n);
    }
  }
  if (stats != nullptr) {
    stats->steps += iterations;
    stats->lane_slots += iterations;
    stats->lane_iterations += iterations;
  }
}

}  // namespace pel
