// SPDX-License-Identifier: MIT
// The signals that end a program, and signals held off for a span of code on the calling
// thread.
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

// A fault's signal is sent to the thread that caused it and cannot be held off; any other
// comes from outside the program (a user, the kernel's limits, a timer) and may wait.
enum class SignalCause { request, fault };

struct EndingSignal {
  int number = 0;
  SignalCause cause = SignalCause::request;
};

// Every signal whose default action ends the program or dumps its core, but SIGKILL, which
// no handler can catch. The real-time signals end it too: see for_each_ending_signal().
inline constexpr EndingSignal ending_signals[] = {
    {SIGHUP, SignalCause::request},    {SIGINT, SignalCause::request},
    {SIGQUIT, SignalCause::request},   {SIGILL, SignalCause::fault},
    {SIGTRAP, SignalCause::fault},     {SIGABRT, SignalCause::fault},
    {SIGBUS, SignalCause::fault},      {SIGFPE, SignalCause::fault},
    {SIGUSR1, SignalCause::request},   {SIGSEGV, SignalCause::fault},
    {SIGUSR2, SignalCause::request},   {SIGPIPE, SignalCause::request},
    {SIGALRM, SignalCause::request},   {SIGTERM, SignalCause::request},
#ifdef SIGSTKFLT
    {SIGSTKFLT, SignalCause::request},
#endif
    {SIGXCPU, SignalCause::request},   {SIGXFSZ, SignalCause::request},
    {SIGVTALRM, SignalCause::request}, {SIGPROF, SignalCause::request},
    {SIGIO, SignalCause::request},
#ifdef SIGPWR
    {SIGPWR, SignalCause::request},
#endif
    {SIGSYS, SignalCause::fault},
};

// Calls visit(signal number, cause) for every signal that ends the program: the table
// above, then SIGRTMIN to SIGRTMAX (numbers the C library settles only at run time).
template <typename Visit>
void for_each_ending_signal(Visit visit) {
  for (const EndingSignal& s : ending_signals) visit(s.number, s.cause);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) visit(s, SignalCause::request);
}

inline sigset_t every_signal() {
  sigset_t set;
  sigfillset(&set);
  return set;
}

// What threads other than the main one block: every signal but those of a fault. The
// handlers that hand the terminal back then run on the main thread, as in a program without
// threads, and a thread that faults still hands the terminal back on its way down.
inline sigset_t signals_kept_from_threads() {
  sigset_t set = every_signal();
  for (const EndingSignal& s : ending_signals) {
    if (s.cause == SignalCause::fault) sigdelset(&set, s.number);
  }
  return set;
}

}  // namespace pel
