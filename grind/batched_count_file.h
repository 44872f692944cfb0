// SPDX-License-Identifier: MIT
// The count file's records, gathered into large batches on the scan's thread and written
// on a thread of their own, so that committing a line costs a copy and the scan keeps pace
// with the kernel however slow the file is. Two batches take turns: one fills while the
// other is written. Everything handed over is written, in order, before finish() returns.
#pragma once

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
  static constexpr std::size_t batch_bytes = std::size_t{4} << 20;

  // With writer_thread false, or without a thread to spare, each batch is written on the
  // scan's thread when it is full: for a scan on one thread, whose lines are computed
  // there too, a writer thread would only cost its start.
  explicit BatchedCountFile(RecordWriter& file, bool writer_thread = true);
  ~BatchedCountFile() { finish(); }
  BatchedCountFile(const BatchedCountFile&) = delete;
  BatchedCountFile& operator=(const BatchedCountFile&) = delete;

  void append(std::span<const char> records);

  // Whether a write has failed so far (then the file's error tells why).
  bool failed() const { return failed_.load(std::memory_order_acquire); }

  // Writes what is left and waits until every batch has reached the file.
  void finish();

 private:
  void write(std::vector<char>& batch);
  void hand_over();
  void write_batches();

  RecordWriter& file_;
  std::vector<char> batches_[2];
  std::size_t filling_ = 0;  // the batch the scan appends to
  std::size_t writing_ = 1;  // the batch the writer writes, while waiting_
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;  // a batch has been handed over and not yet written
  bool done_ = false;
  std::thread writer_;
};

}  // namespace pel
