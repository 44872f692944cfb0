// SPDX-License-Identifier: MIT
#include "batched_count_file.h"

#include <limits.h>

#include <algorithm>
#include <system_error>

#include "worker_thread.h"

namespace pel {

std::size_t BatchedCountFile::batch_lines(std::size_t line_bytes) {
  // One system call takes a whole batch.
  return std::clamp<std::size_t>(batch_bytes / std::max<std::size_t>(1, line_bytes) + 1, 1,
                                 IOV_MAX);
}

BatchedCountFile::BatchedCountFile(RecordWriter& file, std::size_t line_bytes, bool writer_thread)
    : file_(file), batch_lines_(batch_lines(line_bytes)) {
  for (Batch& b : batches_) b.pieces.reserve(batch_lines_);
  if (!writer_thread) return;
  try {
    writer_ = start_worker([this] { write_batches(); });
  } catch (const std::system_error&) {
    // No thread to spare: the batches are written here, in turn.
  }
}

void BatchedCountFile::append(std::span<const char> records) {
  Batch& batch = batches_[filling_];
  // const_cast: writev reads the pieces through iovec, whose base is not const.
  batch.pieces.push_back({const_cast<char*>(records.data()), records.size()});
  batch.bytes += records.size();
  ++lines_appended_;
  if (batch.bytes >= batch_bytes || batch.pieces.size() >= batch_lines_) hand_over();
}

void BatchedCountFile::finish() {
  if (!batches_[filling_].pieces.empty()) hand_over();
  std::unique_lock lock(mutex_);
  done_ = true;
  changed_.notify_all();
  lock.unlock();
  if (writer_.joinable()) writer_.join();
  lines_written_ = lines_handed_;
}

void BatchedCountFile::write(Batch& batch) {
  file_.write_pieces(batch.pieces);
  if (file_.failed()) failed_.store(true, std::memory_order_release);
  batch.pieces.clear();
  batch.bytes = 0;
}

// Gives the filled batch to the writer and goes on with the other one, once that one has
// been written.
void BatchedCountFile::hand_over() {
  const std::size_t written_before = lines_handed_;
  lines_handed_ = lines_appended_;
  if (!writer_.joinable()) {
    write(batches_[filling_]);
    lines_written_ = lines_handed_;
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !waiting_; });
  lines_written_ = written_before;  // the batch handed over before this one
  waiting_ = true;
  writing_ = filling_;
  filling_ ^= 1;
  changed_.notify_all();
}

void BatchedCountFile::write_batches() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return waiting_ || done_; });
    if (!waiting_) return;
    Batch& batch = batches_[writing_];
    lock.unlock();
    write(batch);
    lock.lock();
    waiting_ = false;
    changed_.notify_all();
  }
}

}  // namespace pel
