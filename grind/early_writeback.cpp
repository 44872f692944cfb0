// SPDX-License-Identifier: MIT
#include "early_writeback.h"

#include <fcntl.h>

#include <system_error>

#include "worker_thread.h"

namespace pel {

EarlyWriteback::EarlyWriteback(int fd, std::uint64_t step) : fd_(fd), step_(step ? step : 1) {
  try {
    thread_ = start_worker([this] { run(); });
  } catch (const std::system_error&) {
    // The flush at the end writes everything, as it would have anyway.
  }
}

EarlyWriteback::~EarlyWriteback() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  woken_.notify_one();
  thread_.join();
}

void EarlyWriteback::written_to(std::uint64_t end) {
  if (!thread_.joinable()) return;
  // Told once a step: a wake-up is a system call.
  if (end < announced_ + step_) return;
  announced_ = end;
  {
    std::lock_guard lock(mutex_);
    written_ = end;
  }
  woken_.notify_one();
}

void EarlyWriteback::run() {
  std::uint64_t started = 0;  // bytes whose writes have been started
  for (;;) {
    std::uint64_t written = 0;
    {
      std::unique_lock lock(mutex_);
      woken_.wait(lock, [&] { return stop_ || written_ >= started + 2 * step_; });
      // Told to stop, it still starts what it was told of, as it would have a moment
      // sooner: how much is started early does not hang on when this thread ran.
      if (written_ < started + 2 * step_) return;
      written = written_;
    }
    // One step behind the writer: the page it writes into now is left alone, so that it
    // never waits for a write of that page to end.
    const std::uint64_t length = (written - started) / step_ * step_ - step_;
    if (::sync_file_range(fd_, static_cast<off64_t>(started), static_cast<off64_t>(length),
                          SYNC_FILE_RANGE_WRITE) != 0) {
      // A file system or a kernel without it (EINVAL, ENOSYS, ESPIPE), or a failed write,
      // which the flush at the end reports: either way nothing more is started here.
      return;
    }
    started += length;
  }
}

}  // namespace pel
