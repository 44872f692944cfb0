#include "window_full_screen.h"

#include <algorithm>

#include "sdl_event_fd.h"

namespace pel {

namespace {

// Full screen as the window is now, whichever way it got there: the toggle follows the
// window, not what was last asked of it (over a slow connection the two differ for a while).
bool is_full_screen(SDL_Window* window) {
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) return true;
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &bounds) != 0) {
    return false;
  }
  SDL_Rect now;
  SDL_GetWindowPosition(window, &now.x, &now.y);
  SDL_GetWindowSize(window, &now.w, &now.h);
  return SDL_RectEquals(&now, &bounds) == SDL_TRUE;
}

}  // namespace

void toggle_full_screen(SDL_Window* window, WindowPlacement& placement) {
  SDL_Rect& windowed = placement.windowed;
  if (is_full_screen(window)) {
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) {
      SDL_SetWindowFullscreen(window, 0);
    } else if (windowed.w > 0) {
      SDL_SetWindowPosition(window, windowed.x, windowed.y);
    }
    // Back to the size it had, in case the window system left it at the full screen's.
    if (windowed.w > 0) SDL_SetWindowSize(window, windowed.w, windowed.h);
    return;
  }
  SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
  SDL_GetWindowSize(window, &windowed.w, &windowed.h);
  SDL_Rect bounds;
  if (window_manager_fills_screen(window)) {
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &bounds) == 0) {
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
  }
}

}  // namespace pel
