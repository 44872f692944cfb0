// SPDX-License-Identifier: MIT
#include "batched_count_file.h"

#include <system_error>

#include "worker_thread.h"

namespace pel {

BatchedCountFile::BatchedCountFile(RecordWriter& file, bool writer_thread) : file_(file) {
  for (std::vector<char>& b : batches_) b.reserve(batch_bytes);
  if (!writer_thread) return;
  try {
    writer_ = start_worker([this] { write_batches(); });
  } catch (const std::system_error&) {
    // No thread to spare: the batches are written here, in turn.
  }
}

void BatchedCountFile::append(std::span<const char> records) {
  std::vector<char>& batch = batches_[filling_];
  if (batch.size() + records.size() > batch_bytes && !batch.empty()) hand_over();
  batches_[filling_].insert(batches_[filling_].end(), records.begin(), records.end());
}

void BatchedCountFile::finish() {
  if (!batches_[filling_].empty()) hand_over();
  std::unique_lock lock(mutex_);
  done_ = true;
  changed_.notify_all();
  lock.unlock();
  if (writer_.joinable()) writer_.join();
}

void BatchedCountFile::write(std::vector<char>& batch) {
  // Through the file's buffer, in writes of a megabyte: one write of the whole batch took
  // three times the system time into the page cache, and the scan 1.6 times as long.
  file_.write_text(batch);
  file_.flush();
  if (file_.failed()) failed_.store(true, std::memory_order_release);
  batch.clear();
}

// Gives the filled batch to the writer and goes on with the other one, once that one has
// been written.
void BatchedCountFile::hand_over() {
  if (!writer_.joinable()) {
    write(batches_[filling_]);
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !waiting_; });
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
    std::vector<char>& batch = batches_[writing_];
    lock.unlock();
    write(batch);
    lock.lock();
    waiting_ = false;
    changed_.notify_all();
  }
}

}  // namespace pel
