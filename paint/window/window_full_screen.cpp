// SPDX-License-Identifier: MIT
#include "window_full_screen.h"

#include <algorithm>

#include "sdl_event_fd.h"
#include "sdl_library.h"

namespace pel {

namespace {

// Full screen as the window is now, whichever way it got there: the toggle follows the
// window, not what was last asked of it (over a slow connection the two differ for a while).
bool is_full_screen(SDL_Window* window) {
  if ((sdl().SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) return true;
  SDL_Rect bounds;
  if (sdl().SDL_GetDisplayBounds(std::max(sdl().SDL_GetWindowDisplayIndex(window), 0), &bounds) !=
      0) {
    return false;
  }
  SDL_Rect now;
  sdl().SDL_GetWindowPosition(window, &now.x, &now.y);
  sdl().SDL_GetWindowSize(window, &now.w, &now.h);
  return SDL_RectEquals(&now, &bounds) == SDL_TRUE;
}

}  // namespace

void toggle_full_screen(SDL_Window* window, WindowPlacement& placement) {
  SDL_Rect& windowed = placement.windowed;
  if (is_full_screen(window)) {
    if ((sdl().SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) {
      sdl().SDL_SetWindowFullscreen(window, 0);
    } else if (windowed.w > 0) {
      sdl().SDL_SetWindowPosition(window, windowed.x, windowed.y);
    }
    // Back to the size it had, in case the window system left it at the full screen's.
    if (windowed.w > 0) sdl().SDL_SetWindowSize(window, windowed.w, windowed.h);
    return;
  }
  sdl().SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
  sdl().SDL_GetWindowSize(window, &windowed.w, &windowed.h);
  SDL_Rect bounds;
  if (window_manager_fills_screen(window)) {
    sdl().SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else if (sdl().SDL_GetDisplayBounds(std::max(sdl().SDL_GetWindowDisplayIndex(window), 0),
                                        &bounds) == 0) {
    sdl().SDL_SetWindowPosition(window, bounds.x, bounds.y);
    sdl().SDL_SetWindowSize(window, bounds.w, bounds.h);
  }
}

}  // namespace pel
