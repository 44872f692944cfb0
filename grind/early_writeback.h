// SPDX-License-Identifier: MIT
// Starting the disk writes of a file while it is still being written. A thread of its own
// asks the kernel to write out (without waiting for it) what the writer has finished, a few
// megabytes behind it, so that the disk works beside the writer and the flush at the end
// finds little left to do. It only starts writes sooner: the flush is still what makes the
// file last.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace pel {

class EarlyWriteback {
 public:
  // Starts the thread for fd, which writes out step bytes at a time. Where no thread can
  // start, nothing is written early.
  explicit EarlyWriteback(int fd, std::uint64_t step = std::uint64_t{4} << 20);
  // Stops the thread once it has started the writes it was told of; they go on in the
  // kernel.
  ~EarlyWriteback();
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;

  // The bytes before end are written and stay as they are.
  void written_to(std::uint64_t end);

 private:
  void run();

  int fd_;
  std::uint64_t step_;
  std::uint64_t announced_ = 0;  // the writer's: where the thread was last woken
  std::mutex mutex_;
  std::condition_variable woken_;
  std::uint64_t written_ = 0;  // under mutex_, as stop_
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace pel
