// SPDX-License-Identifier: MIT
// Band boundaries and colour codes on small hand-made histograms.
#include "band_table.h"

#include <gtest/gtest.h>

namespace pel {
namespace {

using Boundaries = std::array<double, boundary_count>;

Boundaries first_nine(const BandBoundaries& b) {
  Boundaries nine{};
  std::copy(b.begin(), b.begin() + boundary_count, nine.begin());
  return nine;
}

TEST(BandBoundaries, EvenSpreadGivesOneBoundaryPerCount) {
  // Ten pels each at counts 2..11: every band holds exactly ten pels.
  Histogram h{};
  for (int n = 2; n <= 11; ++n) h[n] = 10.0;
  const auto b = band_boundaries(h, 100.0);
  // Counts 0 and 1 leave the running total at 0, below one band: boundary 0 ends at 1.
  // Count 2 brings it to 10, not below 10 but below 2 x 10: band 1, and so on. Count 11
  // reaches nine bands and no longer moves any boundary.
  EXPECT_EQ(first_nine(b), (Boundaries{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(b[9], 0.0);
  EXPECT_EQ(b[11], 0.0);
}

TEST(BandBoundaries, AllPelsAtCountZeroSetNothing) {
  Histogram h{};
  h[0] = 64000.0;
  EXPECT_EQ(first_nine(band_boundaries(h, 64000.0)), (Boundaries{}));
}

TEST(BandBoundaries, NeverEscapedPelsStayOutOfTheRunningTotal) {
  // Half the pels never escape: the running total stops at five bands, so band 5 takes
  // every count up to 1000 and bands 6 to 8 stay empty.
  Histogram h{};
  for (int n = 2; n <= 6; ++n) h[n] = 10.0;
  h[1001] = 50.0;
  EXPECT_EQ(first_nine(band_boundaries(h, 100.0)), (Boundaries{1, 2, 3, 4, 5, 1000, 0, 0, 0}));
}

TEST(BandBoundaries, ZeroTotalSetsNothing) {
  EXPECT_EQ(first_nine(band_boundaries(Histogram{}, 0.0)), (Boundaries{}));
}

TEST(ColourCode, FirstBoundaryStrictlyAboveTheCount) {
  std::array<double, boundary_slots> b{};
  const double nine[boundary_count] = {3, 5, 8, 10, 20, 40, 80, 200, 900};
  std::copy(std::begin(nine), std::end(nine), b.begin());
  const struct {
    std::int64_t n;
    std::int16_t code;
  } cases[] = {{0, 1},  {2, 1},  {3, 2},  {4, 2},   {5, 3},   {8, 1},   {10, 2},  {19, 2},
               {20, 3}, {40, 1}, {80, 2}, {200, 3}, {899, 3}, {900, 0}, {1001, 0}};
  for (const auto& c : cases) EXPECT_EQ(colour_code(c.n, b), c.code) << "count " << c.n;
}

TEST(ColourCode, ZeroBoundariesTakeNoPel) {
  std::array<double, boundary_slots> b{};
  b[1] = 5;
  EXPECT_EQ(colour_code(0, b), 2);  // band 0's boundary is 0: nothing is below it
  EXPECT_EQ(colour_code(5, b), 0);
}

}  // namespace
}  // namespace pel
