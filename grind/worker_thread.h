// SPDX-License-Identifier: MIT
// Starting a helper thread that never takes the program's signals: the handlers that hand
// the terminal back keep running on the main thread, as in a program without threads.
#pragma once

#include <thread>
#include <utility>

#include "blocked_signals.h"

namespace pel {

// Starts f on a new thread with every signal but a crash's blocked; throws
// std::system_error like std::thread when no thread can be started.
template <class F>
std::thread start_worker(F&& f) {
  const BlockedSignals blocked(signals_kept_from_threads());
  return std::thread(std::forward<F>(f));  // the new thread inherits the blocked mask
}

}  // namespace pel
