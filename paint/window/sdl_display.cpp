#include "window_display.h"

#include <SDL.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "blocked_signals.h"
#include "console.h"
#include "pc_keys.h"
#include "screenshot_file.h"
#include "sdl_event_fd.h"
#include "sdl_keys.h"
#include "terminal_keys.h"

namespace pel {
namespace {

constexpr Uint32 frame_interval_ms = 16;  // about 60 frames a second while drawing
constexpr int fallback_wait_ms = 20;      // when the window system gives no fd to watch
constexpr int picture_width = 320;        // the 320 x 200 pels as the monitor shows them:
constexpr int picture_height = 240;       // each pel 1.2 times as tall as wide
constexpr const char* window_title = "pelpaint";

// The largest 4:3 rectangle that fits in the drawable area, centred.
SDL_Rect letterbox(int width, int height) {
  SDL_Rect r;
  if (static_cast<long>(width) * 3 > static_cast<long>(height) * 4) {
    r.h = height;
    r.w = static_cast<int>((static_cast<long>(height) * 4 + 1) / 3);
  } else {
    r.w = width;
    r.h = static_cast<int>((static_cast<long>(width) * 3 + 2) / 4);
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

// The largest whole multiple of the picture that leaves a fifth of the desktop free.
int comfortable_scale() {
  SDL_Rect bounds{0, 0, 1024, 768};
  if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) bounds = {0, 0, mode.w, mode.h};
  }
  const int scale = std::min(bounds.w * 4 / 5 / picture_width, bounds.h * 4 / 5 / picture_height);
  return std::max(scale, 1);
}

bool set_in_environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Where the Wayland compositor's socket must be, as libwayland looks for it. Without it
// libwayland only prints an error line of its own, so Wayland is not worth trying.
bool wayland_socket_present() {
  if (set_in_environment("WAYLAND_SOCKET")) return true;  // handed over already connected
  if (!set_in_environment("WAYLAND_DISPLAY")) return false;
  std::string path = std::getenv("WAYLAND_DISPLAY");
  if (path.front() != '/') {
    if (!set_in_environment("XDG_RUNTIME_DIR")) return false;
    path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + path;
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

class WindowDisplay final : public Display {
 public:
  WindowDisplay() = default;
  ~WindowDisplay() override { close(); }

  bool open() {
    // Only a window system will do: not a console's frame buffer, nor a driver that shows
    // nothing at all. Asking only for the ones named keeps a stale DISPLAY quick and quiet.
    std::string drivers;
    if (set_in_environment("DISPLAY")) drivers = "x11";
    if (wayland_socket_present()) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) return false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    // Ctrl+C in the terminal is the terminal guard's to handle, not an SDL quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The threads SDL and the window system's libraries start inherit this thread's mask,
    // so the terminal's signals stay with the main thread.
    const BlockedSignals blocked(signals_kept_from_threads());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    initialised_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();  // SDL_VIDEODRIVER may name another
    if (driver == nullptr ||
        (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
      return false;
    }

    const int scale = comfortable_scale();
    window_ = SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               picture_width * scale, picture_height * scale,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) return false;
    SDL_SetWindowMinimumSize(window_, picture_width / 2, picture_height / 2);
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) return false;
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 screen_columns, screen_rows);
    if (texture_ == nullptr) return false;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    SDL_StartTextInput();

    event_fd_ = window_event_fd(window_);
    return true;
  }

  void mode_changed(const Screen& screen) override {
    if (screen.mode == VideoMode::text_80x25) {
      close();
      return;
    }
    if (window_ == nullptr) return;
    if (!watch_) {
      // Keys typed in the terminal count too, from the graphics screen to the text screen,
      // whenever the program is in the terminal's foreground.
      watch_.emplace();
    }
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    present(screen);
  }

  void colours_changed(const Screen& screen) override { present_if_due(screen); }
  void pel_written(const Screen& screen, int, int) override { present_if_due(screen); }

  int wait_key(const Screen& screen) override {
    if (window_ == nullptr) return console_wait_key();
    present(screen);
    for (;;) {
      handle_pending_events(screen);
      if (!keys_.empty()) return keys_.take();
      const bool watching = !terminal_ended_ && watch_ && watch_->wants_terminal();
      if (watching && watch_->active()) {
        // Events already read are handled above, so the window system's fd tells the truth.
        const ConsoleEvent event =
            console_wait_key_or(event_fd_, event_fd_ >= 0 ? -1 : fallback_wait_ms);
        if (event.what == ConsoleWait::key) add_console_key(event.key, keys_);
        if (event.what == ConsoleWait::end_of_input) terminal_ended_ = true;
      } else {
        // Keys from the window only. A background job looks now and then whether fg has
        // brought it to the front.
        wait_for_window_events(screen, watching ? background_look_ms : -1);
      }
    }
  }

  void wait_readable(const Screen& screen, int fd) override {
    if (window_ == nullptr) return;
    present_if_due(screen);
    bool stalled = false;
    for (;;) {
      // Events already read are handled, so the window system's fd tells the truth.
      pollfd p[2] = {{fd, POLLIN, 0}, {event_fd_, POLLIN, 0}};
      const int timeout_ms = !stalled ? 0 : event_fd_ >= 0 ? -1 : fallback_wait_ms;
      const int r = ::poll(p, event_fd_ >= 0 ? 2 : 1, timeout_ms);
      if (r < 0 && errno != EINTR) return;  // the read that follows ends the data
      if (r > 0 && p[0].revents != 0) return;
      if (!stalled) present(screen);  // every pel drawn so far shows while the file stalls
      stalled = true;
      handle_pending_events(screen);
    }
  }

 private:
  // Until the window system has something to tell, or timeout_ms (-1: no limit) has passed.
  // Where it gives an fd, that is watched rather than waiting in SDL: while SDL waits, each
  // event it reads sends a wake-up message to the window over a second connection, and one
  // still on its way when the window closes ends the program with X's BadWindow error.
  void wait_for_window_events(const Screen& screen, int timeout_ms) {
    if (event_fd_ >= 0) {
      pollfd p{event_fd_, POLLIN, 0};
      ::poll(&p, 1, timeout_ms);  // the events, if any, are read by the caller's next look
      return;
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout_ms)) handle(event, screen);
  }

  // SDL_PollEvent stops at the events that were there when it began. What came meanwhile,
  // from SDL itself or read off the window system's connection while those were handled
  // (a key pressed as the window was resized), is taken too: a wait on the connection's fd
  // would not see it.
  void handle_pending_events(const Screen& screen) {
    SDL_Event event;
    do {
      while (SDL_PollEvent(&event)) handle(event, screen);
      SDL_PumpEvents();
    } while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT));
  }

  void handle(const SDL_Event& event, const Screen& screen) {
    switch (event.type) {
      case SDL_QUIT:
        quit_now();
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
          if (event.key.repeat == 0) toggle_full_screen(screen);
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

  void toggle_full_screen(const Screen& screen) {
    if (covering_screen_) {
      SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
      SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
      covering_screen_ = false;
    } else if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0) {
      SDL_SetWindowFullscreen(window_, 0);
      // Back to the size it had, in case the window system left it at the full screen's.
      SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    } else {
      SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
      SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
      SDL_Rect bounds;
      if (window_manager_fills_screen(window_)) {
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
      } else if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) ==
                 0) {
        // Nobody to make it full screen: the window covers the screen by itself, and so
        // is drawn for the size it really has.
        SDL_SetWindowPosition(window_, bounds.x, bounds.y);
        SDL_SetWindowSize(window_, bounds.w, bounds.h);
        covering_screen_ = true;
      }
    }
    present(screen);
  }

  // The window's title says where the screenshot went, since the console must stay quiet.
  void save(const Screen& screen) {
    const std::string name = save_screenshot(screen);
    const std::string title =
        std::string(window_title) +
        (name.empty() ? " - the screenshot was not saved" : " - saved " + name);
    SDL_SetWindowTitle(window_, title.c_str());
  }

  void present_if_due(const Screen& screen) {
    if (SDL_GetTicks() - last_present_ms_ < frame_interval_ms) return;
    handle_pending_events(screen);  // stays responsive while the picture is drawn
    present(screen);
  }

  void present(const Screen& screen) {
    last_present_ms_ = SDL_GetTicks();
    if (window_ == nullptr) return;
    const std::array<Rgb, 4> colours = shown_colours(screen);
    Uint32 argb[4];
    for (int n = 0; n < 4; ++n) {
      argb[n] = 0xFF000000u | static_cast<Uint32>(colours[n].red) << 16 |
                static_cast<Uint32>(colours[n].green) << 8 | colours[n].blue;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
      for (int y = 0; y < screen_rows; ++y) {
        Uint32* line = reinterpret_cast<Uint32*>(static_cast<unsigned char*>(pixels) + y * pitch);
        for (int x = 0; x < screen_columns; ++x) line[x] = argb[pel_at(screen, x, y)];
      }
      SDL_UnlockTexture(texture_);
    }
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const SDL_Rect target = letterbox(width, height);
    // The border around the picture shows the background colour, as on the monitor.
    SDL_SetRenderDrawColor(renderer_, colours[0].red, colours[0].green, colours[0].blue, 0xFF);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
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
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (initialised_) SDL_Quit();
    initialised_ = false;
    watch_.reset();
  }

  bool initialised_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int event_fd_ = -1;
  SDL_Rect windowed_{0, 0, 0, 0};  // place and size before full screen
  bool covering_screen_ = false;   // full screen by covering the screen, not by SDL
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
