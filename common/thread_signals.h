// Threads that never take the program's signals: the handlers that hand the terminal back
// keep running on the main thread, as in a program without threads. A new thread inherits
// the mask of the thread that starts it, so the mask is set around the start.
#pragma once

#include <signal.h>

namespace pel {

// For its span, blocks on the calling thread every signal but those of a crash (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT): a thread that faults still hands the terminal back on
// its way down. The mask found is put back at the end.
class NewThreadsBlockSignals {
 public:
  NewThreadsBlockSignals() {
    sigset_t block;
    sigfillset(&block);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&block, s);
    pthread_sigmask(SIG_BLOCK, &block, &before_);
  }
  ~NewThreadsBlockSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  NewThreadsBlockSignals(const NewThreadsBlockSignals&) = delete;
  NewThreadsBlockSignals& operator=(const NewThreadsBlockSignals&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace pel
