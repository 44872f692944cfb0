// SPDX-License-Identifier: MIT
// A smaller picture: each of its pels covers a rectangle of the picture's pels and takes the
// colour most of them have; a tie goes to the lowest colour number. Output column i covers
// the picture's columns from floor(i * xdots / width) up to floor((i + 1) * xdots / width),
// and rows likewise, so every pel of the picture lies under exactly one pel of the result.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace pel {

struct Reduction {
  int in_width = 0;
  int in_height = 0;
  int width = 0;   // of the result
  int height = 0;  // of the result: the picture's height scaled as its width, at least 1
  std::vector<std::uint16_t> column_of;  // the result's column of each picture column
  std::vector<int> first_row;            // the picture row each result row starts at, and
                                         // one past the last, height + 1 entries
};

// The reduction of an in_width x in_height picture to width pels across (at most in_width).
Reduction make_reduction(int in_width, int in_height, int width);

// How often each colour lies under each pel of one result row, counted picture row by
// picture row.
class ColourCounts {
 public:
  explicit ColourCounts(const Reduction& r);
  // One picture row (in_width colour numbers) of those the result row covers.
  void add_row(const std::uint8_t* row);
  // The result row (width colour numbers) from the rows added; the counts start again.
  void take_row(std::uint8_t* out);

 private:
  const Reduction& r_;
  std::vector<std::array<std::uint32_t, 4>> counts_;
};

// Result rows [first, last) from the picture rows they cover, which `pels` holds one colour
// number a pel, starting with picture row first_row[first]; out gets width numbers a row.
void reduce_rows(const Reduction& r, int first, int last, std::span<const std::uint8_t> pels,
                 std::span<std::uint8_t> out);

}  // namespace pel
