// SPDX-License-Identifier: MIT
// Passing over records that nobody will look at: whole short lines are counted eight bytes at
// a time, and only what that cannot settle goes through the ordinary line read.
#include <bit>
#include <cstring>

#include "record_file.h"

namespace pel {
namespace {

constexpr std::uint64_t ones = 0x0101010101010101;

// The top bit of every byte of w that equals c, and no other bit.
std::uint64_t bytes_equal(std::uint64_t w, char c) {
  const std::uint64_t x = w ^ (static_cast<std::uint8_t>(c) * ones);
  // (b & 0x7F) + 0x7F cannot carry out of its byte, and sets the top bit unless b is 0.
  return ~(((x & 0x7F * ones) + 0x7F * ones) | x) & (0x80 * ones);
}

}  // namespace

void RecordReader::skip_records(std::uint64_t n) {
  while (n > 0) {
    if (pos_ >= size_ && !refill()) return;  // the data has ended: every record left is empty
    if constexpr (std::endian::native == std::endian::little) {
      // A record that reaches its line feed within 79 bytes ends there, whatever carriage
      // returns it holds. Anything else (a Ctrl-Z, a longer line) stops the count at the
      // start of its record and is read the ordinary way below.
      std::size_t record_start = pos_;
      for (std::size_t at = pos_; n > 0 && size_ - at >= sizeof(std::uint64_t);
           at += sizeof(std::uint64_t)) {
        std::uint64_t w;
        std::memcpy(&w, data_ + at, sizeof w);
        if (bytes_equal(w, 0x1A) != 0) break;
        std::uint64_t line_feeds = bytes_equal(w, '\n');
        if (line_feeds == 0) {
          if (at + sizeof w - record_start > max_line_chars) break;
          continue;
        }
        const std::size_t first = static_cast<std::size_t>(std::countr_zero(line_feeds)) / 8;
        if (at + first + 1 - record_start > max_line_chars) break;
        const auto found = static_cast<std::uint64_t>(std::popcount(line_feeds));
        if (found >= n) {
          // The n-th line feed of the word ends the last record to pass over.
          for (std::uint64_t k = 1; k < n; ++k) line_feeds &= line_feeds - 1;
          record_start = at + static_cast<std::size_t>(std::countr_zero(line_feeds)) / 8 + 1;
          n = 0;
          break;
        }
        n -= found;
        record_start = at + (63 - static_cast<std::size_t>(std::countl_zero(line_feeds))) / 8 + 1;
      }
      pos_ = record_start;
      if (n == 0) return;
    }
    next_line();
    --n;
  }
}

}  // namespace pel
