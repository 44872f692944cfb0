// SPDX-License-Identifier: MIT
#include "terminal_hold.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "terminal_guard.h"

namespace pel {
namespace {

// Alternate screen and hidden cursor on the way in; on the way out (also from a signal
// handler, perhaps in the middle of a frame) CAN abandons any half-written sequence first,
// then what removes the pictures follows. The screen is cleared on leaving as well, for
// terminals without an alternate screen (the Linux console), where the picture would
// otherwise stay.
constexpr const char* enter_sequence = "\x1b[?1049h\x1b[?25l";
constexpr const char* abandon_sequence = "\x18";
constexpr const char* leave_sequence = "\x1b[?2026l\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l";

// A resize is signalled by a byte on this pipe, so a key wait can watch for it without races.
int resize_pipe[2] = {-1, -1};

// One byte is enough however many resizes come before the wait drains the pipe, so a full
// pipe drops the byte rather than wait for room.
void on_resize(int) {
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(resize_pipe[1], &byte, 1);
  errno = saved_errno;
}

bool drain_resize_pipe() {
  char bytes[64];
  bool any = false;
  while (::read(resize_pipe[0], bytes, sizeof bytes) > 0) any = true;
  return any;
}

}  // namespace

void TerminalHold::begin(const std::string& removal) {
  if (watch_) return;
  leave_ = std::string(abandon_sequence) + removal + leave_sequence;
  if (resize_pipe[0] < 0 && ::pipe2(resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    resize_pipe[0] = resize_pipe[1] = -1;
  }
  if (resize_pipe[0] >= 0) {
    struct sigaction action {};
    action.sa_handler = on_resize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &old_resize_action_);
  }
  watch_.emplace(STDOUT_FILENO, ScreenSequences{enter_sequence, leave_.c_str()});
}

void TerminalHold::end() {
  if (!watch_) return;
  watch_.reset();
  if (resize_pipe[0] >= 0) sigaction(SIGWINCH, &old_resize_action_, nullptr);
}

int TerminalHold::resize_fd() const { return resize_pipe[0]; }

bool TerminalHold::changed() { return drain_resize_pipe() || terminal_take_resumed(); }

}  // namespace pel
