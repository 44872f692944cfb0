// SPDX-License-Identifier: MIT
// Everything the handlers call may run inside a signal handler, so it keeps to
// async-signal-safe calls: tcgetattr, tcsetattr, tcgetpgrp, getpgrp, write_fully, sigaction,
// sigprocmask, sigpending, raise, unlink and _exit.
#include "terminal_guard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "blocked_signals.h"
#include "removed_on_signal.h"
#include "write_fully.h"

namespace pel {
namespace {

struct GuardState {
  volatile sig_atomic_t wanted = 0;  // a span is open
  volatile sig_atomic_t taken = 0;   // the terminal is changed by us right now
  volatile sig_atomic_t resumed = 0;
  int fd = -1;
  termios saved{};  // the modes found at the take-over, to hand back
  const char* enter = nullptr;
  const char* leave = nullptr;
};
GuardState guard;

// A stack overflow is a SIGSEGV too; its handler needs a stack of its own.
alignas(16) char crash_stack[64 * 1024];

// Every signal with a handler here but those of a fault, which cannot wait.
sigset_t guarded_mask() {
  sigset_t mask;
  sigemptyset(&mask);
  for_each_ending_signal([&mask](int signo, SignalCause cause) {
    if (cause == SignalCause::request) sigaddset(&mask, signo);
  });
  sigaddset(&mask, SIGTSTP);
  sigaddset(&mask, SIGCONT);
  return mask;
}

// A sequence that cannot be written leaves nothing better to do than to go on.
void write_sequence(int fd, const char* text) {
  if (text != nullptr) write_fully(fd, text, std::strlen(text));
}

void set_modes(int fd, int when, const termios& modes) {
  while (tcsetattr(fd, when, &modes) != 0 && errno == EINTR) {
  }
}

termios raw_of(const termios& found) {
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// From the background the terminal is the shell's: its modes are not ours to put back.
void hand_back() {
  if (!guard.taken) return;
  if (terminal_in_foreground(guard.fd)) {
    write_sequence(guard.fd, guard.leave);
    set_modes(guard.fd, TCSADRAIN, guard.saved);
  }
  guard.taken = 0;
}

// Taking the terminal over: the modes to hand back are the ones found now, since the user
// may have changed them since the program started.
bool save_found_modes() {
  termios found{};
  if (tcgetattr(guard.fd, &found) != 0) return false;
  guard.saved = found;
  guard.taken = 1;
  return true;
}

// The raw modes set and the screen entered; whatever shows on the terminal is to be drawn
// anew from here on.
void enter_raw() {
  set_modes(guard.fd, TCSADRAIN, raw_of(guard.saved));
  write_sequence(guard.fd, guard.enter);
  guard.resumed = 1;
}

// After a stop, or on coming to the foreground.
void take_again() {
  if (!guard.wanted) return;
  if (!terminal_in_foreground(guard.fd)) {
    guard.taken = 0;  // sent on in the background: the shell has the terminal now
    return;
  }
  if (!guard.taken && !save_found_modes()) return;
  enter_raw();
}

// Delivers the signal again with its default action, unblocked for the moment.
void raise_with_default_action(int signo) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signo, &dfl, nullptr);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, signo);
  sigprocmask(SIG_UNBLOCK, &mask, nullptr);
  raise(signo);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
}

// Ends the program with the signal's own default action, so that whoever waits for it
// sees it killed by that signal; 128 + signal is the status should the signal not end it.
[[noreturn]] void end_by(int signo) {
  raise_with_default_action(signo);
  _exit(128 + signo);
}

void on_termination(int signo) {
  remove_named_file_on_signal();  // a half-written file goes first
  // Output held by Ctrl-S would block handing the screen back for good. Switching IXON off
  // lets it flow again (Linux restarts a stopped terminal then); the saved modes put back
  // just after switch it on again.
  if (guard.taken && (guard.saved.c_iflag & IXON) != 0 && terminal_in_foreground(guard.fd)) {
    termios flowing = raw_of(guard.saved);
    flowing.c_iflag &= ~static_cast<tcflag_t>(IXON);
    tcsetattr(guard.fd, TCSANOW, &flowing);
  }
  hand_back();
  end_by(signo);
}

void on_crash(int signo) {
  remove_named_file_on_signal();
  hand_back();
  end_by(signo);
}

void on_stop(int signo) {
  const int saved_errno = errno;
  hand_back();
  // Stop for real with the default action, then come back here on SIGCONT.
  raise_with_default_action(signo);
  // In an orphaned process group (a session leader, as under `ssh -t host pelgrind ...`)
  // the kernel discards the stop: raise() returns with no SIGCONT pending, and nothing
  // else would take the terminal over again.
  sigset_t pending;
  if (sigpending(&pending) == 0 && !sigismember(&pending, SIGCONT)) take_again();
  struct sigaction again {};
  again.sa_handler = on_stop;
  again.sa_mask = guarded_mask();
  again.sa_flags = SA_RESTART;
  sigaction(signo, &again, nullptr);
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  take_again();
  errno = saved_errno;
}

void restore_at_exit() { terminal_release(); }

// Sets the handler and reads the action it replaces in one call. A signal ignored from the
// start stays ignored (nohup, and the background jobs of a script, rely on it): its action
// is put back at once. The caller holds every signal off meanwhile, so none can reach the
// handler in that moment: putting SIG_IGN back discards one that came.
void install(int signo, void (*handler)(int), const sigset_t& mask, int flags = SA_RESTART) {
  struct sigaction action {};
  action.sa_handler = handler;
  // The handlers touch the terminal; keep them from interrupting each other.
  action.sa_mask = mask;
  action.sa_flags = flags;
  struct sigaction found {};
  if (sigaction(signo, &action, &found) == 0 && signo != SIGCONT &&
      (found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_IGN) {
    sigaction(signo, &found, nullptr);
  }
}

// Lines (and end-of-input marks) already complete in canonical input, read in order.
void read_complete_lines(const termios& found, std::string& typed_ahead) {
  for (int reads = 0; reads < 256; ++reads) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return;
    char bytes[256];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n > 0) {
      typed_ahead.append(bytes, static_cast<std::size_t>(n));
    } else if (n == 0 && (p.revents & POLLHUP) == 0 && found.c_cc[VEOF] != _POSIX_VDISABLE) {
      typed_ahead.push_back(static_cast<char>(found.c_cc[VEOF]));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // hung up, or failed: the reads that follow will tell
    }
  }
}

}  // namespace

void terminal_guard_install() {
  stack_t stack{};
  stack.ss_sp = crash_stack;
  stack.ss_size = sizeof crash_stack;
  const bool own_stack = sigaltstack(&stack, nullptr) == 0;
  const sigset_t mask = guarded_mask();
  {
    const BlockedSignals held(every_signal());
    for_each_ending_signal([own_stack, &mask](int signo, SignalCause cause) {
      if (cause == SignalCause::fault) {
        install(signo, on_crash, mask, own_stack ? SA_ONSTACK : 0);
      } else {
        install(signo, on_termination, mask);
      }
    });
    install(SIGTSTP, on_stop, mask);
    install(SIGCONT, on_continue, mask);
  }
  std::atexit(restore_at_exit);
}

bool terminal_in_foreground(int fd) {
  const pid_t front = tcgetpgrp(fd);
  return front <= 0 || front == getpgrp();
}

bool terminal_want(int fd, ScreenSequences screen) {
  if (guard.wanted || !isatty(fd)) return false;
  // The handlers kept out while the state changes.
  const BlockedSignals blocked(guarded_mask());
  guard.fd = fd;
  guard.enter = screen.enter;
  guard.leave = screen.leave;
  guard.taken = 0;
  guard.wanted = 1;
  return true;
}

bool terminal_take_if_foreground(std::string* typed_ahead) {
  if (!guard.wanted) return false;
  if (guard.taken) return true;
  if (!terminal_in_foreground(guard.fd)) return false;
  // The handlers kept out while the state changes.
  const BlockedSignals blocked(guarded_mask());
  if (guard.taken || !save_found_modes()) return guard.taken;
  const termios found = guard.saved;
  if (typed_ahead != nullptr && (found.c_lflag & ICANON) != 0) {
    // An end-of-input character typed from here on stays a character of the line (and
    // shows no echo), and the marks already made are read before canonical input goes off.
    termios no_end_mark = found;
    no_end_mark.c_cc[VEOF] = _POSIX_VDISABLE;
    no_end_mark.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    set_modes(guard.fd, TCSANOW, no_end_mark);
    read_complete_lines(found, *typed_ahead);
  }
  enter_raw();
  return true;
}

bool terminal_taken() { return guard.taken != 0; }

void terminal_release() {
  // The handlers kept out while the state changes.
  const BlockedSignals blocked(guarded_mask());
  hand_back();
  guard.wanted = 0;
  guard.enter = guard.leave = nullptr;
}

bool terminal_take_resumed() {
  if (!guard.resumed) return false;
  guard.resumed = 0;
  return true;
}

}  // namespace pel
