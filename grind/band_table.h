// SPDX-License-Identifier: MIT
// The band table: the boundaries of the decile bands, worked out from the histogram, and
// the colour code of a count by its band.
#pragma once

#include <cstdint>

#include "count_range.h"

namespace pel {

// Boundary k (k = 0..8) ends as the largest count whose running total lies in band k.
BandBoundaries band_boundaries(const Histogram& histogram, double pel_total);

// The colour code of the first band whose boundary lies above n; 0 above all nine.
std::int16_t colour_code(std::int64_t n, const BandBoundaries& boundaries);

}  // namespace pel
