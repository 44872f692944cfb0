// SPDX-License-Identifier: MIT
#include "window_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sdl_library.h"

namespace pel {
namespace {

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

}  // namespace

QuietLibraries::QuietLibraries() {
  saved_ = ::dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ < 0 || null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
    if (saved_ >= 0) ::close(saved_);
    saved_ = -1;
  }
  if (null >= 0) ::close(null);
}

QuietLibraries::~QuietLibraries() {
  if (saved_ < 0) return;
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

bool start_window_system() {
  std::string drivers;
  if (set_in_environment("DISPLAY")) drivers = "x11";
  if (wayland_socket_present()) drivers += drivers.empty() ? "wayland" : ",wayland";
  // SDL is loaded only now, with a window system to show on.
  if (drivers.empty() || !load_sdl()) return false;
  sdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  // Ctrl+C in the terminal is the terminal guard's to handle, not an SDL quit event.
  sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl().SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  sdl().SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  sdl().SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  {
    const QuietLibraries quiet;
    if (sdl().SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  }
  const char* driver = sdl().SDL_GetCurrentVideoDriver();  // SDL_VIDEODRIVER may name another
  if (driver == nullptr ||
      (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
    sdl().SDL_Quit();
    return false;
  }
  return true;
}

}  // namespace pel
