// SPDX-License-Identifier: MIT
// The range of iteration counts and the decile bands over it: the numbers that size the
// histogram, the band tables and the count records, named once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace pel {

// The cap test n <= iteration_cap lets one more iteration run, so a pel that never escapes
// ends one above the cap. Counts run from 0 to largest_count; 1 never occurs.
inline constexpr std::int16_t iteration_cap = 1000;
inline constexpr std::int16_t largest_count = iteration_cap + 1;

// One slot for every count from 0 to largest_count, and three spare slots above it that
// stay 0.0: the table keeps the size pelgrind's histogram has always had, and the spare
// slots change no result, since the band walk stops at iteration_cap.
inline constexpr int histogram_slots = 1005;

// Ten bands of equal population, told apart by the nine boundaries between them. The table
// of boundaries keeps the twelve slots it has always had: slots 0 to 8 hold the boundaries,
// slots 9 to 11 stay 0.0, and nothing looks past boundary_count.
inline constexpr int band_count = 10;
inline constexpr int boundary_count = band_count - 1;
inline constexpr int boundary_slots = 12;

// How many pels ended with each count, as exact integers held in doubles.
using Histogram = std::array<double, histogram_slots>;
// Boundary k, for k below boundary_count, is the largest count of band k.
using BandBoundaries = std::array<double, boundary_slots>;

// The longest count record: the digits of the largest count, then CR LF.
constexpr std::size_t decimal_digits(std::int64_t n) {
  return n < 10 ? 1 : 1 + decimal_digits(n / 10);
}
inline constexpr std::size_t count_record_bytes = decimal_digits(largest_count) + 2;
// The shortest, a count of one digit.
inline constexpr std::size_t shortest_count_record_bytes = decimal_digits(0) + 2;

static_assert(largest_count < histogram_slots, "every count has a histogram slot");
static_assert(largest_count <= std::numeric_limits<std::int16_t>::max());
static_assert(boundary_count <= boundary_slots, "the table holds every boundary");

}  // namespace pel
