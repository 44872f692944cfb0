// Signals held off for a span of code on the calling thread.
#pragma once

#include <signal.h>

namespace pel {

// For its span, blocks the given signals on the calling thread; the mask found is put back
// at the end. A thread started inside the span inherits the blocked mask.
class BlockedSignals {
 public:
  explicit BlockedSignals(const sigset_t& signals) {
    pthread_sigmask(SIG_BLOCK, &signals, &before_);
  }
  ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t before_{};
};

// The signals of a crash.
inline constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

inline sigset_t every_signal() {
  sigset_t set;
  sigfillset(&set);
  return set;
}

// What threads other than the main one block: every signal but those of a crash. The
// handlers that hand the terminal back then run on the main thread, as in a program without
// threads, and a thread that faults still hands the terminal back on its way down.
inline sigset_t signals_kept_from_threads() {
  sigset_t set = every_signal();
  for (int s : crash_signals) sigdelset(&set, s);
  return set;
}

}  // namespace pel
