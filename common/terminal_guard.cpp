// Everything here may run inside a signal handler, so it keeps to async-signal-safe calls:
// tcsetattr, write_fully, sigaction, sigprocmask, sigpending, raise, unlink and _exit.
#include "terminal_guard.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "removed_on_signal.h"
#include "write_fully.h"

namespace pel {
namespace {

struct GuardState {
  int fd = -1;
  termios saved{};
  termios raw{};
  volatile sig_atomic_t active = 0;  // the terminal is currently changed by us
  const char* enter = nullptr;
  const char* leave = nullptr;
  volatile sig_atomic_t resumed = 0;
};
GuardState guard;

// Ctrl-\ (SIGQUIT) and a pipe reader going away (SIGPIPE) would end the program with the
// terminal still changed just as surely as the three that users expect.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGCONT};

sigset_t guarded_mask() {
  sigset_t mask;
  sigemptyset(&mask);
  for (int s : guarded_signals) sigaddset(&mask, s);
  return mask;
}

// A sequence that cannot be written leaves nothing better to do than to go on.
void write_sequence(int fd, const char* text) {
  if (text != nullptr) write_fully(fd, text, std::strlen(text));
}

void hand_back() {
  if (!guard.active) return;
  write_sequence(guard.fd, guard.leave);
  while (tcsetattr(guard.fd, TCSADRAIN, &guard.saved) != 0 && errno == EINTR) {
  }
}

void take_over() {
  while (tcsetattr(guard.fd, TCSADRAIN, &guard.raw) != 0 && errno == EINTR) {
  }
  write_sequence(guard.fd, guard.enter);
}

void on_termination(int signo) {
  remove_named_file_on_signal();  // a half-written file goes first
  // Output held by Ctrl-S would block handing the screen back for good. Switching IXON off
  // lets it flow again (Linux restarts a stopped terminal then); the saved modes put back
  // just after switch it on again.
  if (guard.active && (guard.raw.c_iflag & IXON) != 0) {
    termios flowing = guard.raw;
    flowing.c_iflag &= ~static_cast<tcflag_t>(IXON);
    tcsetattr(guard.fd, TCSANOW, &flowing);
  }
  hand_back();
  guard.active = 0;
  _exit(128 + signo);
}

void on_stop(int signo) {
  const int saved_errno = errno;
  hand_back();
  // Stop for real with the default action, then come back here on SIGCONT.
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
  // In an orphaned process group (a session leader, as under `ssh -t host pelgrind ...`)
  // the kernel discards the stop: raise() returns with no SIGCONT pending, and nothing
  // else would take the terminal over again.
  sigset_t pending;
  if (guard.active && sigpending(&pending) == 0 && !sigismember(&pending, SIGCONT)) {
    take_over();
    guard.resumed = 1;
  }
  struct sigaction again {};
  again.sa_handler = on_stop;
  again.sa_mask = guarded_mask();
  again.sa_flags = SA_RESTART;
  sigaction(signo, &again, nullptr);
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  if (guard.active) {
    take_over();
    guard.resumed = 1;
  }
  errno = saved_errno;
}

void restore_at_exit() { terminal_restore(); }

void install(int signo, void (*handler)(int)) {
  // A signal ignored from the start stays ignored: nohup, and the background jobs of a
  // script, rely on it.
  struct sigaction found {};
  if (signo != SIGCONT && sigaction(signo, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  // The handlers touch the terminal; keep them from interrupting each other.
  action.sa_mask = guarded_mask();
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, nullptr);
}

}  // namespace

void terminal_guard_install() {
  for (int s : ending_signals) install(s, on_termination);
  install(SIGTSTP, on_stop);
  install(SIGCONT, on_continue);
  std::atexit(restore_at_exit);
}

bool terminal_enter_raw(int fd, ScreenSequences screen) {
  if (guard.active || !isatty(fd)) return false;
  termios current{};
  if (tcgetattr(fd, &current) != 0) return false;
  termios raw = current;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  const sigset_t block = guarded_mask();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &block, &old);
  guard.fd = fd;
  guard.saved = current;
  guard.raw = raw;
  guard.enter = screen.enter;
  guard.leave = screen.leave;
  guard.active = 1;
  take_over();
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return true;
}

void terminal_restore() {
  const sigset_t block = guarded_mask();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &block, &old);
  hand_back();
  guard.active = 0;
  guard.enter = guard.leave = nullptr;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool terminal_take_resumed() {
  if (!guard.resumed) return false;
  guard.resumed = 0;
  return true;
}

}  // namespace pel
