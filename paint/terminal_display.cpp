#include "terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "pc_keys.h"
#include "terminal_guard.h"
#include "terminal_keys.h"
#include "terminal_picture.h"
#include "write_fully.h"

namespace pel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto frame_interval = std::chrono::milliseconds(33);
constexpr int behind_poll_ms = 250;  // how often a background job looks whether it is in front

// Alternate screen and hidden cursor on the way in; on the way out (also from a signal
// handler, perhaps in the middle of a frame) CAN abandons any half-written sequence first.
constexpr ScreenSequences screen_sequences = {"\x1b[?1049h\x1b[?25l",
                                              "\x18\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l"};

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

TerminalSize terminal_size() {
  TerminalSize size;
  winsize w{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) {
    size = {w.ws_col, w.ws_row, w.ws_xpixel, w.ws_ypixel};
  }
  return size;
}

ColourDepth colour_depth() {
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourDepth::direct_24bit;
  }
  return ColourDepth::indexed_256;
}

class TerminalDisplay final : public Display {
 public:
  TerminalDisplay() : depth_(colour_depth()) {}
  ~TerminalDisplay() override { leave(); }

  void mode_changed(const Screen& screen) override {
    if (screen.mode == VideoMode::graphics_320x200) {
      enter();
      present(screen);
    } else {
      leave();
    }
  }

  void colours_changed(const Screen& screen) override {
    redraw_whole_ = true;
    present_if_due(screen);
  }

  void pel_written(const Screen& screen, int, int) override { present_if_due(screen); }

  int wait_key(const Screen& screen) override {
    if (!keys_.empty()) return keys_.take();
    present(screen);
    for (;;) {
      // A background job shows nothing and takes no keys from the terminal until it comes
      // to the foreground: fg sends SIGCONT, which ends the wait, and a look now and then
      // catches a shell that sends none.
      const bool in_front = active();
      if (!in_front && watch_ && watch_->takes_keys()) {
        ::poll(nullptr, 0, behind_poll_ms);
        if (active()) present(screen);
        continue;
      }
      const ConsoleEvent event =
          console_wait_key_or(in_front ? resize_pipe[0] : -1, in_front ? -1 : behind_poll_ms);
      switch (event.what) {
        case ConsoleWait::key:
          add_console_key(event.key, keys_);
          return keys_.take();
        case ConsoleWait::end_of_input:
          return -1;
        case ConsoleWait::other_ready:
        case ConsoleWait::interrupted:
        case ConsoleWait::timed_out:
          if (active() && (drain_resize_pipe() || terminal_take_resumed() || !shown_in_front_)) {
            relayout_ = true;
            present(screen);
          }
          break;
      }
    }
  }

 private:
  // The terminal is this display's from the graphics screen to the text screen, whenever
  // the program is in the terminal's foreground.
  bool active() { return watch_.has_value() && watch_->active(); }

  void enter() {
    if (watch_) return;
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
    watch_.emplace(STDOUT_FILENO, screen_sequences);
    broken_ = false;
    relayout_ = true;
  }

  void leave() {
    if (!watch_) return;
    watch_.reset();
    if (resize_pipe[0] >= 0) sigaction(SIGWINCH, &old_resize_action_, nullptr);
  }

  void present_if_due(const Screen& screen) {
    if (Clock::now() - last_present_ >= frame_interval) present(screen);
  }

  void present(const Screen& screen) {
    last_present_ = Clock::now();
    if (!active()) {
      shown_in_front_ = false;
      return;
    }
    if (broken_) return;
    if (drain_resize_pipe() || terminal_take_resumed() || !shown_in_front_) relayout_ = true;
    shown_in_front_ = true;

    frame_.clear();
    frame_ += "\x1b[?2026h";  // terminals that can, show the frame at once
    if (relayout_) {
      layout_ = lay_out_picture(terminal_size());
      frame_ += "\x1b[0m\x1b[H\x1b[2J";
      relayout_ = false;
      redraw_whole_ = true;
    }
    if (redraw_whole_) shown_.clear();
    redraw_whole_ = false;
    sample_picture(screen, layout_, wanted_);
    const std::size_t unchanged = frame_.size();
    render_changes(wanted_, shown_, layout_, depth_, frame_);
    if (frame_.size() == unchanged) return;
    frame_ += "\x1b[0m\x1b[?2026l";
    // A terminal that can no longer be written to stops the drawing, not the program.
    if (write_fully(STDOUT_FILENO, frame_) != 0) broken_ = true;
  }

  ColourDepth depth_;
  std::optional<KeyWatch> watch_;
  bool broken_ = false;
  bool shown_in_front_ = false;  // the last present found the terminal taken over
  bool relayout_ = true;
  bool redraw_whole_ = true;
  CellLayout layout_;
  std::vector<Rgb> wanted_;
  std::vector<Rgb> shown_;
  std::string frame_;
  PcKeys keys_;
  Clock::time_point last_present_{};
  struct sigaction old_resize_action_ {};
};

}  // namespace

std::unique_ptr<Display> open_terminal_display() { return std::make_unique<TerminalDisplay>(); }

}  // namespace pel
