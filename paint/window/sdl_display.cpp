// SPDX-License-Identifier: MIT
// The window display: SDL's events in and the picture out, from the graphics screen to the
// text screen; what the window shows and how it waits are in window_picture and window_wait.
#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "blocked_signals.h"
#include "console.h"
#include "console_keys.h"
#include "pc_keys.h"
#include "screenshot_file.h"
#include "sdl_event_fd.h"
#include "sdl_keys.h"
#include "sdl_library.h"
#include "window_display.h"
#include "window_full_screen.h"
#include "window_picture.h"
#include "window_system.h"
#include "window_wait.h"

namespace pel {
namespace {

constexpr Uint32 frame_interval_ms = 16;  // about 60 frames a second while drawing
constexpr const char* window_title = "pelpaint";

class WindowDisplay final : public Display {
 public:
  WindowDisplay() = default;
  ~WindowDisplay() override { close(); }

  bool open() {
    // The threads SDL and the window system's libraries start inherit this thread's mask,
    // so the terminal's signals stay with the main thread.
    const BlockedSignals blocked(signals_kept_from_threads());
    if (!start_window_system()) return false;
    initialised_ = true;

    const int scale = comfortable_scale();
    const QuietLibraries quiet;  // libdecor loads its plugins for the window
    window_ =
        sdl().SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               picture_width * scale, picture_height * scale,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) return false;
    sdl().SDL_SetWindowMinimumSize(window_, picture_width / 2, picture_height / 2);
    renderer_ = sdl().SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) return false;
    texture_ = sdl().SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, screen_columns, screen_rows);
    if (texture_ == nullptr) return false;
    sdl().SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    sdl().SDL_StartTextInput();

    event_fd_ = window_event_fd(window_);
    watch_for_window_destroyed(window_);
    return true;
  }

  void mode_changed(const Screen& screen) override {
    if (screen.mode == VideoMode::text_80x25) {
      close();
      return;
    }
    if (!watch_) {
      // Keys typed in the terminal count too, from the graphics screen to the text screen,
      // whenever the program is in the terminal's foreground.
      watch_.emplace();
    }
    sdl().SDL_ShowWindow(window_);
    sdl().SDL_RaiseWindow(window_);
    present(screen);
  }

  void colours_changed(const Screen& screen) override { present_if_due(screen); }
  void pel_written(const Screen& screen, int, int) override { present_if_due(screen); }

  int wait_key(const Screen& screen) override {
    present(screen);
    for (;;) {
      handle_pending_events(screen);
      if (!keys_.empty()) return keys_.take();
      const bool watching = !terminal_ended_ && watch_ && watch_->wants_terminal();
      if (watching && watch_->active()) {
        // Events already read are handled above, so the window system's fd tells the truth.
        const ConsoleEvent event = take_key_or(keys_, event_fd_, window_wait_limit_ms(event_fd_));
        if (event.what == ConsoleWait::key) return event.key;
        if (event.what == ConsoleWait::end_of_input) terminal_ended_ = true;
      } else {
        // Keys from the window only. A background job looks now and then whether fg has
        // brought it to the front.
        wait_for_window_events(event_fd_, watching ? background_look_ms : -1);
      }
    }
  }

  void wait_readable(const Screen& screen, int fd) override {
    present_if_due(screen);
    for (bool stalled = false;; stalled = true) {
      const int timeout_ms = stalled ? window_wait_limit_ms(event_fd_) : 0;
      if (wait_for_file_or_window(fd, event_fd_, timeout_ms) != FileOrWindow::window) {
        return;  // readable, or the read that follows ends the data
      }
      if (!stalled) present(screen);  // every pel drawn so far shows while the file stalls
      handle_pending_events(screen);
    }
  }

 private:
  // Every event the window system has sent so far, those read from its connection while the
  // others were handled included. SDL_PollEvent would end at the last event one look found,
  // leaving one read meanwhile (by a present's or a resize's round trips) in Xlib's queue,
  // where a wait on the connection's fd never sees it: the window would stop answering.
  void handle_pending_events(const Screen& screen) {
    SDL_Event event;
    for (;;) {
      sdl().SDL_PumpEvents();
      if (sdl().SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) break;
      handle(event, screen);
    }
    // A window destroyed by another client is closed as the person closing it would.
    if (window_destroyed()) quit_now();
  }

  void handle(const SDL_Event& event, const Screen& screen) {
    switch (event.type) {
      case SDL_QUIT:
        quit_now();
        break;
      case SDL_SYSWMEVENT:
        window_destroyed(event);
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) quit_now();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_SHOWN) {
          present(screen);
        }
        break;
      case SDL_KEYDOWN:
        if (is_interrupt_key(event.key)) {
          interrupt_now();
        } else if (event.key.keysym.sym == SDLK_F12) {
          if (event.key.repeat == 0) save(screen);
        } else if ((event.key.keysym.mod & KMOD_ALT) != 0 &&
                   (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)) {
          if (event.key.repeat == 0) {
            toggle_full_screen(window_, placement_);
            present(screen);
          }
        } else {
          add_key_press(event.key, keys_);
        }
        break;
      case SDL_TEXTINPUT:
        add_typed_text(event.text.text, keys_);
        break;
      default:
        break;
    }
  }

  // The window's title says where the screenshot went, since the console must stay quiet.
  void save(const Screen& screen) {
    const std::string name = save_screenshot(screen);
    const std::string title =
        std::string(window_title) +
        (name.empty() ? " - the screenshot was not saved" : " - saved " + name);
    sdl().SDL_SetWindowTitle(window_, title.c_str());
  }

  void present_if_due(const Screen& screen) {
    if (sdl().SDL_GetTicks() - last_present_ms_ < frame_interval_ms) return;
    handle_pending_events(screen);  // stays responsive while the picture is drawn
    present(screen);
  }

  void present(const Screen& screen) {
    last_present_ms_ = sdl().SDL_GetTicks();
    present_picture(renderer_, texture_, screen);
  }

  // Closing the window ends the program at once, with the terminal handed back.
  [[noreturn]] void quit_now() {
    close();
    std::exit(0);
  }

  // Ctrl+C in the window ends the program as Ctrl+C in the terminal does: as interrupted,
  // the terminal handed back by the guard that catches the signal.
  [[noreturn]] void interrupt_now() {
    close();
    std::raise(SIGINT);
    std::exit(128 + SIGINT);  // SIGINT ignored from the start: ends all the same
  }

  void close() {
    if (texture_ != nullptr) sdl().SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) sdl().SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) {
      sdl().SDL_DestroyWindow(window_);
      settle_destroyed_window();
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (initialised_) sdl().SDL_Quit();
    initialised_ = false;
    watch_.reset();
  }

  bool initialised_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int event_fd_ = -1;
  WindowPlacement placement_;
  std::optional<KeyWatch> watch_;
  bool terminal_ended_ = false;  // the watched terminal's input has ended
  PcKeys keys_;
  Uint32 last_present_ms_ = 0;
};

}  // namespace

std::unique_ptr<Display> open_window_display() {
  auto display = std::make_unique<WindowDisplay>();
  if (!display->open()) return nullptr;
  return display;
}

}  // namespace pel
