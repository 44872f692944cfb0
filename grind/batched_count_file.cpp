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
  Batch& batch = batches_[handed_ % batch_count];
  // const_cast: writev reads the pieces through iovec, whose base is not const.
  batch.pieces.push_back({const_cast<char*>(records.data()), records.size()});
  batch.bytes += records.size();
  ++lines_appended_;
  // The first batches are smaller, so that the writer starts on the first lines at once.
  const std::size_t limit = handed_ < 4 ? batch_bytes >> (4 - handed_) : batch_bytes;
  if (batch.bytes >= limit || batch.pieces.size() >= batch_lines_) hand_over();
}

void BatchedCountFile::finish() {
  if (!batches_[handed_ % batch_count].pieces.empty()) hand_over();
  if (writer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    handed_over_.notify_all();
    writer_.join();
  }
  lines_written_ = lines_appended_;
}

void BatchedCountFile::write(Batch& batch) {
  file_.write_pieces(batch.pieces);
  if (file_.failed()) failed_.store(true, std::memory_order_release);
  batch.pieces.clear();
  batch.bytes = 0;
}

// Gives the filled batch to the writer and goes on with the next one, once that one has
// been written.
void BatchedCountFile::hand_over() {
  Batch& batch = batches_[handed_ % batch_count];
  batch.end_line = lines_appended_;
  if (!writer_.joinable()) {
    write(batch);
    ++handed_;
    lines_written_ = lines_appended_;
    return;
  }
  std::unique_lock lock(mutex_);
  ++handed_;
  handed_over_.notify_one();
  written_one_.wait(lock, [&] { return handed_ - written_ < batch_count; });
  if (written_ > 0) lines_written_ = batches_[(written_ - 1) % batch_count].end_line;
}

void BatchedCountFile::write_batches() {
  std::unique_lock lock(mutex_);
  for (;;) {
    handed_over_.wait(lock, [&] { return written_ < handed_ || done_; });
    if (written_ == handed_) return;
    Batch& batch = batches_[written_ % batch_count];
    lock.unlock();
    write(batch);
    lock.lock();
    ++written_;
    written_one_.notify_one();
  }
}

}  // namespace pel
