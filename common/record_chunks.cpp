// SPDX-License-Identifier: MIT
#include "record_chunks.h"

#include <cstring>
#include <string_view>

#include "decimal_text.h"

namespace pel {

// Cuts a record file into pieces that can be converted apart: first_line_start finds where a piece
// may begin, split_chunk parts its whole lines from an unfinished last one, and LineTail carries
// that line's state across calls to take.
ChunkLines split_chunk(std::span<const char> bytes) {
  ChunkLines chunk;
  if (const void* z = std::memchr(bytes.data(), data_end_mark, bytes.size())) {
    chunk.lines = bytes.first(static_cast<std::size_t>(static_cast<const char*>(z) - bytes.data()));
    chunk.data_ends = true;
    return chunk;
  }
  // Without a line feed this reaches 0 and everything is tail; "12\n34" gives 3, so the tail is
  // "34".
  std::size_t whole = bytes.size();
  while (whole > 0 && bytes[whole - 1] != '\n') --whole;
  chunk.lines = bytes.first(whole);
  chunk.tail = bytes.subspan(whole);
  return chunk;
}

std::size_t first_line_start(std::span<const char> before_and_range) {
  // Also keeps size() - 1 below from wrapping. The last byte isn't searched, since a line feed
  // there starts a line beyond the range.
  if (before_and_range.empty()) return 0;
  // A line starts at position p of the range when the byte before p is a line feed.
  const void* lf = std::memchr(before_and_range.data(), '\n', before_and_range.size() - 1);
  if (lf == nullptr) return before_and_range.size();
  return static_cast<std::size_t>(static_cast<const char*>(lf) - before_and_range.data()) + 1;
}

std::size_t LineTail::take(std::span<const char> bytes, std::vector<std::int64_t>& values) {
  std::size_t i = 0;
  while (i < bytes.size() && !line_ended_ && !data_ended_) {
    const char c = bytes[i];
    // The Ctrl-Z itself isn't counted as taken.
    if (c == data_end_mark) {
      finish(values);
      return i;
    }
    ++i;
    if (c == '\r') continue;
    piece_[length_++] = c;
    // After exactly 79 characters, the line feed forms a piece of its own, with value 0.
    if (c == '\n' || length_ == RecordReader::max_line_chars) {
      values.push_back(convert_integer(std::string_view(piece_, length_)).value);
      length_ = 0;
      line_ended_ = c == '\n';
    }
  }
  return i;
}

void LineTail::finish(std::vector<std::int64_t>& values) {
  // An empty piece adds no record, so finishing twice is harmless.
  if (length_ > 0) values.push_back(convert_integer(std::string_view(piece_, length_)).value);
  length_ = 0;
  data_ended_ = true;
}

}  // namespace pel
