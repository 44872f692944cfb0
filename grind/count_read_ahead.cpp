/*
 * Hands out counts line by line from a ring of slots that a second thread fills ahead. The threads
 * meet only at slot borders: next_line() releases the lines before the slot it enters and waits
 * until that slot is read, while read_ahead() waits for room. Without the thread, next_line()
 * reads into the ring itself.
 */
#include "count_read_ahead.h"

#include <algorithm>
#include <system_error>

#include "worker_thread.h"

namespace pel {

CountReadAhead::CountReadAhead(RecordReader& file, std::size_t width, std::size_t height)
    : file_(file), width_(width), height_(height) {
  rows_ = std::max<std::size_t>(1, 8192 / std::max<std::size_t>(1, width));
  slots_.resize(slot_count * rows_ * width);
  try {
    reader_ = start_worker([this] { read_ahead(); });
  } catch (const std::system_error&) {
    // No thread: each line is read when it is asked for.
  }
}

CountReadAhead::~CountReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  space_.notify_one();
  if (reader_.joinable()) reader_.join();
}

std::span<const std::int64_t> CountReadAhead::next_line() {
  const std::size_t y = taken_++;
  std::int64_t* line = slots_.data() + (y % (slot_count * rows_)) * width_;
  if (!reader_.joinable()) {
    file_.next_values(std::span<std::int64_t>(line, width_));
  } else if (y % rows_ == 0) {
    std::unique_lock lock(mutex_);
    released_ = y;  // every earlier line has been used
    space_.notify_one();
    ready_.wait(lock, [&] { return filled_ >= std::min(height_, y + rows_); });
  }
  return std::span<const std::int64_t>(line, width_);
}

void CountReadAhead::read_ahead() {
  for (std::size_t first = 0; first < height_; first += rows_) {
    {
      std::unique_lock lock(mutex_);
      // With 8 lines a slot, first = 24 waits until released_ reaches 8.
      space_.wait(lock, [&] { return stop_ || first < released_ + (slot_count - 1) * rows_; });
      if (stop_) return;
    }
    const std::size_t rows = std::min(rows_, height_ - first);
    std::int64_t* out = slots_.data() + (first % (slot_count * rows_)) * width_;
    // Read outside the lock: next_line() leaves these lines alone until filled_ covers them.
    file_.next_values(std::span<std::int64_t>(out, rows * width_));
    {
      std::lock_guard lock(mutex_);
      filled_ = first + rows;
    }
    ready_.notify_one();
  }
}

}  // namespace pel
