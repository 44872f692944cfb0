#include "terminal_display.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cell_picture.h"
#include "cell_size.h"
#include "console.h"
#include "memory_display.h"
#include "pc_keys.h"
#include "terminal_detect.h"
#include "terminal_guard.h"
#include "terminal_keys.h"
#include "terminal_pixels.h"
#include "write_fully.h"

namespace pel {
namespace {

using Clock = std::chrono::steady_clock;
// While the picture is drawn; a frame of pixels is a whole image, so not too often.
constexpr auto frame_interval = std::chrono::milliseconds(100);
// Long enough for an answer over ssh, short enough not to be noticed without one.
constexpr int probe_timeout_ms = 1000;

// Alternate screen and hidden cursor on the way in; on the way out (also from a signal
// handler, perhaps in the middle of a frame) CAN abandons any half-written sequence first.
// The screen is cleared on leaving as well, for terminals without an alternate screen (the
// Linux console), where the picture would otherwise stay.
constexpr ScreenSequences screen_sequences = {
    "\x1b[?1049h\x1b[?25l", "\x18\x1b[?2026l\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l"};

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

bool locale_is_utf8() {
  // Asked of the user's locale, then the program's put back: nothing else here depends on it.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

// The answers come on standard input: only worth asking when it is the same terminal, and
// only when this program is in the terminal's foreground (a terminal that is not the
// controlling one has no foreground to be in).
bool can_ask_terminal() {
  struct stat in {};
  struct stat out {};
  if (::fstat(STDIN_FILENO, &in) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return false;
  if (!S_ISCHR(in.st_mode) || in.st_rdev != out.st_rdev || !isatty(STDIN_FILENO)) return false;
  const pid_t foreground = tcgetpgrp(STDOUT_FILENO);
  return foreground < 0 || foreground == getpgrp();
}

bool is_pixels(TerminalGraphics graphics) {
  return graphics == TerminalGraphics::kitty || graphics == TerminalGraphics::sixel ||
         graphics == TerminalGraphics::iterm2;
}

class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(const TerminalEnvironment& environment, const TerminalPlan& plan)
      : environment_(environment),
        plan_(plan),
        graphics_(plan.graphics),
        depth_(colour_depth_for(std::getenv("COLORTERM"), environment.term)),
        style_(cell_style_for(locale_is_utf8(), environment.term)) {}
  ~TerminalDisplay() override { leave(); }

  void mode_changed(const Screen& screen) override {
    if (screen.mode == VideoMode::graphics_320x200) {
      enter();
      present(screen);
    } else {
      leave();
    }
  }

  // A palette shows at once, not at the next frame's time.
  void colours_changed(const Screen& screen) override { present(screen); }

  void pel_written(const Screen& screen, int, int) override { present_if_due(screen); }

  int wait_key(const Screen& screen) override {
    // The finished picture shows even when a key typed ahead ends the wait at once.
    present(screen);
    for (;;) {
      // Keys typed ahead, or while the terminal was asked what it can show.
      if (!keys_.empty()) return keys_.take();
      // A background job shows nothing and takes no keys from the terminal until it comes
      // to the foreground: fg sends SIGCONT, which ends the wait, and a look now and then
      // catches a shell that sends none.
      const bool in_front = active();
      if (!in_front && watch_ && watch_->takes_keys()) {
        ::poll(nullptr, 0, background_look_ms);
        present(screen);
        continue;
      }
      const ConsoleEvent event =
          console_wait_key_or(in_front ? resize_pipe[0] : -1, in_front ? -1 : background_look_ms);
      switch (event.what) {
        case ConsoleWait::key:
          add_console_key(event.key, keys_);
          return keys_.take();
        case ConsoleWait::end_of_input:
          return -1;
        case ConsoleWait::other_ready:
        case ConsoleWait::interrupted:
        case ConsoleWait::timed_out:
          present(screen);  // a resize or a return to the terminal, if anything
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
    if (showing_pixels_ && !broken_ && active()) {
      std::string removal;
      append_pixel_removal(graphics_, plan_.through_tmux, removal);
      write_fully(STDOUT_FILENO, removal);
    }
    showing_pixels_ = false;
    watch_.reset();
    if (resize_pipe[0] >= 0) sigaction(SIGWINCH, &old_resize_action_, nullptr);
  }

  // Once, with the terminal in the watch's modes, so that the answers are neither echoed
  // nor held back for a line's end.
  void detect() {
    plan_.probe = false;
    if (!can_ask_terminal()) return;
    const ProbeAnswers answers =
        probe_terminal(STDIN_FILENO, STDOUT_FILENO, plan_.through_tmux, probe_timeout_ms);
    graphics_ = choose_graphics(environment_, answers);
    depth_ = colour_depth_for(depth_, answers);
    answers_ = answers;
    // What was typed before the answers came is console input like any other.
    const std::string& typed = answers.keys;
    std::size_t at = 0;
    const NextByte next_typed = [&]() -> int {
      return at < typed.size() ? static_cast<unsigned char>(typed[at++]) : -1;
    };
    while (at < typed.size()) {
      add_terminal_key(static_cast<unsigned char>(typed[at++]), next_typed, keys_);
    }
  }

  // The text area in cells and pixels.
  PixelGrid pixel_grid(const TerminalSize& size, CellSize cell) const {
    return {size.columns,
            size.rows,
            cell.width,
            cell.height,
            answers_.sixel_max_width,
            answers_.sixel_max_height};
  }

  void present_if_due(const Screen& screen) {
    if (Clock::now() - last_present_ >= frame_interval) present(screen);
  }

  bool same_as_shown(const Screen& screen) const {
    return shown_valid_ && shown_screen_.pels == screen.pels &&
           shown_colours(shown_screen_) == shown_colours(screen);
  }

  void present(const Screen& screen) {
    last_present_ = Clock::now();
    if (!active() || broken_) return;
    // Asked once, when the terminal is first this program's (a background job asks after fg).
    if (plan_.probe) detect();
    if (drain_resize_pipe() || terminal_take_resumed()) relayout_ = true;

    frame_.clear();
    frame_ += "\x1b[?2026h";  // terminals that can, show the frame at once
    const bool relaid = relayout_;
    if (relayout_) {
      if (showing_pixels_) append_pixel_removal(graphics_, plan_.through_tmux, frame_);
      // Black around the picture, as on the monitor.
      frame_ += "\x1b[0m";
      append_colour(frame_, ColourLayer::background, Rgb{}, depth_);
      frame_ += "\x1b[H\x1b[2J";
      const TerminalSize size = terminal_size();
      const CellSize cell = cell_size_of(size, answers_);
      grid_ = pixel_grid(size, cell);
      cells_ = lay_out_cells(with_cell_pixels(size, cell), style_);
      showing_pixels_ = is_pixels(graphics_) && pixel_area(graphics_, grid_).picture.scale > 0;
      shown_cells_ = {};
      shown_valid_ = false;
      relayout_ = false;
    }
    const std::size_t before = frame_.size();
    if (showing_pixels_) {
      if (!same_as_shown(screen) &&
          !append_pixel_frame(screen, graphics_, grid_, plan_.through_tmux, pixels_, frame_)) {
        // The image could not be made: characters from now on.
        showing_pixels_ = false;
        graphics_ = TerminalGraphics::cells;
      }
    }
    if (!showing_pixels_) {
      sample_cells(screen, cells_, wanted_cells_);
      render_cell_changes(wanted_cells_, shown_cells_, cells_, depth_, frame_);
    }
    shown_screen_ = screen;
    shown_valid_ = true;
    if (!relaid && frame_.size() == before) return;  // nothing changed
    frame_ += "\x1b[0m\x1b[?2026l";
    // A terminal that can no longer be written to stops the drawing, not the program.
    if (write_fully(STDOUT_FILENO, frame_) != 0) broken_ = true;
  }

  TerminalEnvironment environment_;
  TerminalPlan plan_;
  TerminalGraphics graphics_;
  ColourDepth depth_;
  CellStyle style_;
  ProbeAnswers answers_;  // the sizes the terminal answered, none until asked
  std::optional<KeyWatch> watch_;
  bool broken_ = false;
  bool relayout_ = true;
  bool showing_pixels_ = false;
  PixelGrid grid_;
  PixelScratch pixels_;
  CellGrid cells_;
  CellFrame wanted_cells_;
  CellFrame shown_cells_;
  Screen shown_screen_;
  bool shown_valid_ = false;
  std::string frame_;
  PcKeys keys_;
  Clock::time_point last_present_{};
  struct sigaction old_resize_action_ {};
};

}  // namespace

std::unique_ptr<Display> open_terminal_display() {
  const TerminalEnvironment environment = environment_now();
  const TerminalPlan plan = plan_for(environment);
  // No picture: the waits read standard input as with no terminal at all.
  if (plan.graphics == TerminalGraphics::none) return open_memory_display();
  return std::make_unique<TerminalDisplay>(environment, plan);
}

}  // namespace pel
