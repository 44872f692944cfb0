// Starting a helper thread that never takes the program's signals: the handlers that hand
// the terminal back keep running on the main thread, as in a program without threads.
#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace pel {

// Starts f on a new thread with every signal blocked; throws std::system_error like
// std::thread when no thread can be started.
template <class F>
std::thread start_worker(F&& f) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  struct Restore {
    sigset_t mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  return std::thread(std::forward<F>(f));  // the new thread inherits the blocked mask
}

}  // namespace pel
