// SPDX-License-Identifier: MIT
#include "window_wait.h"

#include <SDL.h>
#include <poll.h>

#include <cerrno>

#include "sdl_library.h"

namespace pel {
namespace {

constexpr int fallback_wait_ms = 20;  // when the window system gives no fd to watch

}  // namespace

int window_wait_limit_ms(int event_fd) { return event_fd >= 0 ? -1 : fallback_wait_ms; }

void wait_for_window_events(int event_fd, int timeout_ms) {
  if (event_fd >= 0) {
    pollfd p{event_fd, POLLIN, 0};
    ::poll(&p, 1, timeout_ms);
    return;
  }
  // Leaves the event in SDL's queue for the caller's next look.
  sdl().SDL_WaitEventTimeout(nullptr, timeout_ms);
}

FileOrWindow wait_for_file_or_window(int fd, int event_fd, int timeout_ms) {
  pollfd p[2] = {{fd, POLLIN, 0}, {event_fd, POLLIN, 0}};
  const int r = ::poll(p, event_fd >= 0 ? 2 : 1, timeout_ms);
  if (r < 0 && errno != EINTR) return FileOrWindow::failed;
  if (r > 0 && p[0].revents != 0) return FileOrWindow::file;
  return FileOrWindow::window;
}

}  // namespace pel
