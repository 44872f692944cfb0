// SPDX-License-Identifier: MIT
#include "reduction.h"

#include <algorithm>
#include <array>

namespace pel {

// Shrinks a picture of colour numbers by majority vote. The column and row mapping is worked out
// once; reduce_rows then walks the picture rows under each result row, counts colours per result
// column and writes the winners. Both input sizes must be at least 1, since they are upper bounds
// of the clamps.
Reduction make_reduction(int in_width, int in_height, int width) {
  Reduction r;
  r.in_width = in_width;
  r.in_height = in_height;
  r.width = std::clamp(width, 1, in_width);
  // Rounded to the nearest: the pels keep their shape as closely as whole pels allow.
  const std::int64_t scaled = (2 * std::int64_t{in_height} * r.width + in_width) / (2 * in_width);
  // Halves round up: 320x200 cut to width 100 gives 40320 / 640 = 63 for an exact 62.5.
  r.height = static_cast<int>(std::clamp<std::int64_t>(scaled, 1, in_height));
  r.column_of.resize(static_cast<std::size_t>(in_width));
  for (int i = 0; i < r.width; ++i) {
    // 5 columns into 2 give 0 to 1 and 2 to 4; width never exceeds in_width, so no range is empty.
    const std::int64_t from = std::int64_t{i} * in_width / r.width;
    const std::int64_t to = std::int64_t{i + 1} * in_width / r.width;
    for (std::int64_t x = from; x < to; ++x) {
      r.column_of[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(i);
    }
  }
  r.first_row.resize(static_cast<std::size_t>(r.height) + 1);
  // The extra step j = height stores in_height, the end bound of the last result row.
  for (int j = 0; j <= r.height; ++j) {
    r.first_row[static_cast<std::size_t>(j)] =
        static_cast<int>(std::int64_t{j} * in_height / r.height);
  }
  return r;
}

ColourCounts::ColourCounts(const Reduction& r)
    : r_(r), counts_(static_cast<std::size_t>(r.width)) {}

void ColourCounts::add_row(const std::uint8_t* row) {
  const std::size_t in_width = static_cast<std::size_t>(r_.in_width);
  // The mask keeps the index within the four counters.
  for (std::size_t x = 0; x < in_width; ++x) ++counts_[r_.column_of[x]][row[x] & 3];
}

void ColourCounts::take_row(std::uint8_t* out) {
  for (std::array<std::uint32_t, 4>& c : counts_) {
    std::uint8_t best = 0;
    for (std::uint8_t n = 1; n < 4; ++n) {
      if (c[n] > c[best]) best = n;  // only a larger count wins: ties keep the lower
    }
    *out++ = best;
    c = {};
  }
}

void reduce_rows(const Reduction& r, int first, int last, std::span<const std::uint8_t> pels,
                 std::span<std::uint8_t> out) {
  ColourCounts counts(r);
  const std::uint8_t* row = pels.data();
  for (int j = first; j < last; ++j) {
    const std::size_t at = static_cast<std::size_t>(j);
    for (int y = r.first_row[at]; y < r.first_row[at + 1]; ++y, row += r.in_width) {
      counts.add_row(row);
    }
    counts.take_row(out.data() + static_cast<std::size_t>(j - first) * r.width);
  }
}

}  // namespace pel
