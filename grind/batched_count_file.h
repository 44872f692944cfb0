// SPDX-License-Identifier: MIT
// The count file's records, written in batches of half a megabyte straight from where the
// scan's lines keep them, on a thread of their own: committing a line costs no copy and no
// write, and the file gets few, large writes. A few batches take turns: one fills while
// the others wait to be written or are written, so that the writer goes from one to the
// next without waiting for the scan's thread to wake. The lines appended stay where they
// are until lines_written() counts them; everything handed over is written, in order,
// before finish() returns.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "record_file.h"

namespace pel {

class BatchedCountFile {
 public:
  static constexpr std::size_t batch_bytes = std::size_t{1} << 19;
  static constexpr std::size_t batch_count = 4;

  // line_bytes: the fewest bytes a line's records can take, which bounds the lines a batch
  // holds. With writer_thread false, or without a thread to spare, each batch is written on
  // the scan's thread when it is full: for a scan on one thread, whose lines are computed
  // there too, a writer thread would only cost its start.
  BatchedCountFile(RecordWriter& file, std::size_t line_bytes, bool writer_thread = true);
  ~BatchedCountFile() { finish(); }
  BatchedCountFile(const BatchedCountFile&) = delete;
  BatchedCountFile& operator=(const BatchedCountFile&) = delete;

  // The most lines appended and not yet counted by lines_written(), for lines of at least
  // line_bytes.
  static std::size_t lines_kept(std::size_t line_bytes) {
    return batch_count * batch_lines(line_bytes);
  }

  // Adds a line's records to the batch, and hands the batch over once it is full.
  void append(std::span<const char> records);
  // How many of the lines appended have surely been written: their records may be
  // overwritten.
  std::size_t lines_written() const { return lines_written_; }

  // Whether a write has failed so far (then the file's error tells why).
  bool failed() const { return failed_.load(std::memory_order_acquire); }

  // Writes what is left and waits until every batch has reached the file.
  void finish();

 private:
  struct Batch {
    std::vector<iovec> pieces;
    std::size_t bytes = 0;
    std::size_t end_line = 0;  // the lines appended up to the batch's end
  };
  static std::size_t batch_lines(std::size_t line_bytes);
  void write(Batch& batch);
  void hand_over();
  void write_batches();

  RecordWriter& file_;
  std::size_t batch_lines_ = 1;
  Batch batches_[batch_count];
  // Batches handed over and written so far; batch n is batches_[n % batch_count], and the
  // scan fills batch handed_.
  std::size_t handed_ = 0;
  std::size_t written_ = 0;
  std::size_t lines_appended_ = 0;
  std::size_t lines_written_ = 0;  // seen by the scan's thread only
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::condition_variable handed_over_;  // to the writer: a batch was handed over, or done_
  std::condition_variable written_one_;  // to the scan's thread: a batch was written
  bool done_ = false;
  std::thread writer_;
};

}  // namespace pel
