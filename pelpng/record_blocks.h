// SPDX-License-Identifier: MIT
// The image file cut into blocks that each hold whole records, so that every block can be
// read on a thread of its own. A record starts after a line feed, and after every 79th
// character of a line (not counting carriage returns, which the reading rules drop
// wherever they stand); a block runs from one such start to another, or to the end of the
// file. The first Ctrl-Z ends the data wherever it stands: the block that holds it says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "screen_colours.h"

namespace pel {

struct RecordBlock {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::span<const char> view() const { return {bytes.get(), size}; }
};

// Reads a file (a pipe too) from where it stands, block after block.
class BlockCutter {
 public:
  // block_bytes: how much each block gathers, more than a record's 79 characters. Every
  // read waits until fd or stop_fd (-1: none) is readable; stop_fd's turn ends the reading.
  BlockCutter(int fd, std::size_t block_bytes, int stop_fd = -1);

  // The next block; false once the file has ended (or a read failed, or the reading was
  // stopped) and nothing is left.
  bool next(RecordBlock& block);
  bool stopped() const { return stopped_; }
  // The errno of the read that failed, or 0.
  int error() const { return error_; }

 private:
  bool wait_readable();

  int fd_;
  int stop_fd_;
  std::size_t block_bytes_;
  std::string carry_;  // the records begun in the last block, without carriage returns
  bool ended_ = false;
  bool stopped_ = false;
  int error_ = 0;
};

// Where the last record that starts in bytes (which begin at a record start) begins.
std::size_t last_record_start(std::span<const char> bytes);

// A block's records as colour numbers.
struct ParsedBlock {
  std::shared_ptr<const std::uint8_t[]> colours;  // one colour number a record
  std::size_t records = 0;
  std::int64_t first_values[2] = {};  // the whole values of its first two records
  bool data_ends = false;             // a Ctrl-Z in it ends the data
};

ParsedBlock parse_block(std::span<const char> bytes, const ColourNumbers& numbers);

// A file that can be read at any offset is read by every block's own thread: block k of the
// data from `data_start` on covers the bytes from data_start + k * block_bytes, and holds
// the records that start there, up to the first record that starts in the next block. A
// record starts at data_start and after every line feed, so the start of a block's first
// record is found in the block itself; only a line that runs past the block's end is read
// further, up to its line feed, by the block it began in.
struct FileBlock {
  int fd = -1;
  std::uint64_t data_start = 0;
  std::uint64_t index = 0;
  std::size_t block_bytes = 0;
};

struct ReadBlock {
  ParsedBlock parsed;
  int error = 0;  // the errno of a failed read; the records before it are parsed
};

ReadBlock read_file_block(const FileBlock& block, const ColourNumbers& numbers);

}  // namespace pel
