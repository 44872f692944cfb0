// SPDX-License-Identifier: MIT
// The pels of an image file in order, read on every core: one thread hands the file out
// block by block to the task pool, whose tasks turn the records into colour numbers (and
// read a regular file's blocks themselves, each at its offset; a pipe's blocks are read in
// turn by that thread); the caller takes the numbers in file order. Once the data has ended
// every further record is 0, as the reading rules have it.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "record_blocks.h"
#include "task_pool.h"

namespace pel {

struct PictureSize {
  std::int64_t xdots = 0;
  std::int64_t ydots = 0;
};

// A stretch of the colour numbers in order: `count` of them from `from` on in colours, or,
// where colours is null, count 0s (the data has ended).
struct ColourRun {
  std::shared_ptr<const std::uint8_t[]> colours;
  std::size_t from = 0;
  std::size_t count = 0;
};

// Copies the runs' colour numbers into out, one after the other.
void copy_runs(const std::vector<ColourRun>& runs, std::uint8_t* out);

class PelReader {
 public:
  // Starts reading fd at once; blocks_ahead bounds the blocks read but not yet taken.
  PelReader(int fd, TaskPool& pool, const ColourNumbers& numbers, std::size_t block_bytes,
            std::size_t blocks_ahead);
  // Stops the reading thread, also while it waits for a pipe.
  ~PelReader();
  PelReader(const PelReader&) = delete;
  PelReader& operator=(const PelReader&) = delete;

  // Records 1 and 2, whole; nothing when a read failed first (error() tells why).
  std::optional<PictureSize> read_size();
  // Appends runs of the colour numbers of the next n records, sharing the blocks that hold
  // them (no copy); false when a read failed before they were all there.
  bool read_runs(std::size_t n, std::vector<ColourRun>& runs);
  // The same, copied into out.
  bool read_colours(std::span<std::uint8_t> out);
  int error() const { return error_; }

 private:
  struct Item {
    std::future<ReadBlock> block;
    int read_error = 0;  // set on the last item when a read failed
  };
  void feed(int fd, TaskPool& pool, const ColourNumbers& numbers, std::size_t block_bytes);
  // A regular file: every block read by the task that parses it.
  void feed_at_offsets(int fd, std::uint64_t start, std::uint64_t end, TaskPool& pool,
                       const ColourNumbers& numbers, std::size_t block_bytes);
  // Makes a block with records left current; false once the data has ended or failed.
  bool next_block();

  BoundedQueue<Item> queue_;
  int stop_fd_ = -1;  // becomes readable when the reading thread is to stop
  std::thread feeder_;
  ParsedBlock current_;
  std::size_t taken_ = 0;  // of current_'s records
  bool data_ended_ = false;
  int error_ = 0;
};

}  // namespace pel
