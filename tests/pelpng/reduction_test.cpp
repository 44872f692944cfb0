// SPDX-License-Identifier: MIT
// The reduced picture: which pels each of its pels covers, how its height follows its
// width, and the most common colour with ties to the lowest number.
#include "reduction.h"

#include <gtest/gtest.h>

#include <vector>

namespace pel {
namespace {

TEST(Reduction, EveryPictureColumnAndRowLiesUnderExactlyOneResultPel) {
  for (const auto [w, h, width] :
       {std::array{7, 5, 3}, {32767, 32767, 2048}, {10, 1, 4}, {5, 300, 2}, {3, 3, 3}}) {
    const Reduction r = make_reduction(w, h, width);
    ASSERT_EQ(r.column_of.size(), static_cast<std::size_t>(w));
    EXPECT_EQ(r.column_of.front(), 0);
    EXPECT_EQ(r.column_of.back(), r.width - 1);
    for (std::size_t x = 1; x < r.column_of.size(); ++x) {
      EXPECT_LE(r.column_of[x] - r.column_of[x - 1], 1);  // in order, none left out
      EXPECT_GE(r.column_of[x], r.column_of[x - 1]);
    }
    EXPECT_EQ(r.first_row.front(), 0);
    EXPECT_EQ(r.first_row.back(), h);
    for (std::size_t j = 1; j < r.first_row.size(); ++j) {
      EXPECT_GT(r.first_row[j], r.first_row[j - 1]);  // no result row is empty
    }
  }
}

TEST(Reduction, TheHeightKeepsThePelsShape) {
  EXPECT_EQ(make_reduction(32767, 32767, 2048).height, 2048);
  EXPECT_EQ(make_reduction(16384, 10240, 2048).height, 1280);
  EXPECT_EQ(make_reduction(320, 200, 100).height, 63);  // 62.5 rounds up
  EXPECT_EQ(make_reduction(1000, 1, 10).height, 1);     // never 0
  EXPECT_EQ(make_reduction(100, 50, 400).width, 100);   // never wider than the picture
}

TEST(Reduction, TheMostCommonColourWinsAndTiesGoToTheLowestNumber) {
  // 4 x 2 to 2 x 1: each result pel covers a 2 x 2 square.
  const Reduction r = make_reduction(4, 2, 2);
  ASSERT_EQ(r.height, 1);
  const std::vector<std::uint8_t> pels = {3, 3, 2, 1,  //
                                          3, 1, 1, 2};
  std::vector<std::uint8_t> out(2);
  reduce_rows(r, 0, 1, pels, out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{3, 1}));  // 3 three times; 1 and 2 tie

  const Reduction flat = make_reduction(4, 1, 1);
  const std::vector<std::uint8_t> all_four = {3, 2, 1, 0};
  std::vector<std::uint8_t> one(1);
  reduce_rows(flat, 0, 1, all_four, one);
  EXPECT_EQ(one[0], 0);
}

}  // namespace
}  // namespace pel
