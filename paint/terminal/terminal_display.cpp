// SPDX-License-Identifier: MIT
#include "terminal_display.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "console.h"
#include "console_keys.h"
#include "memory_display.h"
#include "pc_keys.h"
#include "terminal_detect.h"
#include "terminal_facts.h"
#include "terminal_frame.h"
#include "terminal_hold.h"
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

class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(const TerminalEnvironment& environment, const TerminalPlan& plan)
      : environment_(environment),
        plan_(plan),
        frame_(plan.graphics, plan.through_tmux,
               colour_depth_for(std::getenv("COLORTERM"), environment.term),
               cell_style_for(locale_is_utf8(), environment.term)) {}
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

  void pel_written(const Screen& screen, int, int) override {
    if (Clock::now() - last_present_ >= frame_interval) present(screen);
  }

  // The frame of every pel drawn so far shows before a read that may block: a stalled file
  // shows what has arrived, and the terminal's resizes are answered meanwhile.
  void wait_readable(const Screen& screen, int fd) override {
    for (bool stalled = false;; stalled = true) {
      const bool in_front = hold_.active();
      pollfd p[2] = {{fd, POLLIN, 0}, {in_front && !broken_ ? hold_.resize_fd() : -1, POLLIN, 0}};
      const int timeout_ms = !stalled ? 0 : in_front ? -1 : background_look_ms;
      const int r = ::poll(p, 2, timeout_ms);
      if (r < 0 && errno != EINTR) return;  // the read that follows reports it
      if (r > 0 && p[0].revents != 0) return;
      present(screen);
    }
  }

  int wait_key(const Screen& screen) override {
    // The finished picture shows even when a key typed ahead ends the wait at once.
    present(screen);
    for (;;) {
      // A background job shows nothing and takes no keys from the terminal until it comes
      // to the foreground: fg sends SIGCONT, which ends the wait, and a look now and then
      // catches a shell that sends none. Keys typed ahead, or while the terminal was asked
      // what it can show, come first all the same.
      const bool in_front = hold_.active();
      if (keys_.empty() && !in_front && hold_.takes_keys()) {
        ::poll(nullptr, 0, background_look_ms);
        present(screen);
        continue;
      }
      const ConsoleEvent event =
          take_key_or(keys_, in_front ? hold_.resize_fd() : -1, in_front ? -1 : background_look_ms);
      switch (event.what) {
        case ConsoleWait::key:
          return event.key;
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
  void enter() {
    if (hold_.held()) return;
    hold_.begin(pixel_removal_on_leaving(plan_.through_tmux));
    broken_ = false;
    frame_.lay_out_anew();
  }

  void leave() {
    if (!hold_.held()) return;
    if (frame_.shows_pixels() && !broken_ && hold_.active()) {
      write_fully(STDOUT_FILENO, frame_.pixel_removal());
    }
    frame_.forget();
    hold_.end();
  }

  // Once, with the terminal in the watch's modes, so that the answers are neither echoed
  // nor held back for a line's end.
  void detect() {
    plan_.probe = false;
    if (!can_ask_terminal()) return;
    const ProbeAnswers answers =
        probe_terminal(STDIN_FILENO, STDOUT_FILENO, plan_.through_tmux, probe_timeout_ms);
    frame_.learn(choose_graphics(environment_, answers), answers);
    // What was typed before the answers came is console input like any other.
    add_typed_keys(answers.keys, keys_);
  }

  void present(const Screen& screen) {
    last_present_ = Clock::now();
    if (!hold_.active() || broken_) return;
    // Asked once, when the terminal is first this program's (a background job asks after fg).
    if (plan_.probe) detect();
    if (hold_.changed()) frame_.lay_out_anew();
    const std::string& bytes = frame_.next(screen);
    // A terminal that can no longer be written to stops the drawing, not the program.
    if (!bytes.empty() && write_fully(STDOUT_FILENO, bytes) != 0) broken_ = true;
  }

  TerminalEnvironment environment_;
  TerminalPlan plan_;
  TerminalHold hold_;
  TerminalFrame frame_;
  bool broken_ = false;  // writing to the terminal failed: nothing more is drawn
  PcKeys keys_;
  Clock::time_point last_present_{};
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
