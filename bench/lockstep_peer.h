// SPDX-License-Identifier: MIT
// A lockstep kernel in the style of the classic Mandelbrot benchmark programs, for the
// kernel benchmark to measure ours against: four vectors of one line's pels at a time, all
// iterated until every lane has escaped or the cap is reached, with no hand-over of lanes
// and no cycle detection. Its counts are the reference's, bit for bit.
#pragma once

#include <cstdint>
#include <span>

namespace pel {

void lockstep_peer_counts(std::span<const double> line_real, std::span<const double> pel_imag,
                          std::span<std::int16_t> counts);

// The instruction set it runs on here; it follows hwy::SetSupportedTargetsForTest.
const char* lockstep_peer_target();

}  // namespace pel
