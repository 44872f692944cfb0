// SPDX-License-Identifier: MIT
// Reading a record file in pieces. Every reading rule is local to a line (carriage returns
// dropped, pieces of 79 characters, a line feed ending the line) except one: the first
// Ctrl-Z ends the data wherever it stands. So pieces that each begin at a line start read,
// one after the other, exactly as the whole file reads, once a Ctrl-Z in any piece is taken
// to end everything after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "record_file.h"

namespace pel {

inline constexpr char data_end_mark = 0x1A;  // Ctrl-Z

// The bytes of a piece that begins at a line start, split for reading.
struct ChunkLines {
  std::span<const char> lines;  // whole lines, or everything up to the data's end
  std::span<const char> tail;   // the start of a line that goes on past the piece
  bool data_ends = false;       // a Ctrl-Z ends the data inside the piece
};

// Splits bytes that begin at a line start: up to a Ctrl-Z everything is lines and the data
// ends; otherwise the lines run up to the last line feed and the rest is the tail.
ChunkLines split_chunk(std::span<const char> bytes);

// Where the first line starting inside a range begins. before_and_range holds the byte just
// before the range, then the range itself; the answer is an index into before_and_range
// (1 or more), or before_and_range.size() when no line starts inside the range.
std::size_t first_line_start(std::span<const char> before_and_range);

// The records of one line handed over in parts, as the reading rules cut it.
class LineTail {
 public:
  // Takes bytes up to and including the line feed that ends the line, or up to a Ctrl-Z,
  // appending the value of every piece completed; returns the bytes taken.
  std::size_t take(std::span<const char> bytes, std::vector<std::int64_t>& values);
  // The data ends here (the end of the file, or a failed read): the piece so far, if any.
  void finish(std::vector<std::int64_t>& values);

  bool line_ended() const { return line_ended_; }
  bool data_ended() const { return data_ended_; }

 private:
  char piece_[RecordReader::max_line_chars] = {};
  std::size_t length_ = 0;
  bool line_ended_ = false;
  bool data_ended_ = false;
};

}  // namespace pel
