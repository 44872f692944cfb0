// SPDX-License-Identifier: MIT
#include "task_pool.h"

#include <sched.h>

#include <system_error>

#include "blocked_signals.h"

namespace pel {

// Worker threads share one queue under a mutex: each sleeps until a task or the stop flag appears,
// then takes the oldest task. Destruction sets the flag, wakes all workers and joins them, so
// tasks still queued run first. A failed thread start is tolerated once one worker exists.
TaskPool::TaskPool(unsigned threads) {
  const BlockedSignals blocked(signals_kept_from_threads());  // the threads inherit the mask
  for (unsigned i = 0; i < (threads < 1 ? 1 : threads); ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      if (threads_.empty()) throw;
      break;  // fewer threads do the same work, only slower
    }
  }
}

TaskPool::~TaskPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping, and nothing left to do
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs outside the lock, so other workers can take tasks and submit can add them meanwhile.
    task();
  }
}

unsigned available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace pel
