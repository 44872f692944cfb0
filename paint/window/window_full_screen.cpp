#include "window_full_screen.h"

#include <algorithm>

#include "sdl_event_fd.h"

namespace pel {

void toggle_full_screen(SDL_Window* window, WindowPlacement& placement) {
  SDL_Rect& windowed = placement.windowed;
  if (placement.covering_screen) {
    SDL_SetWindowPosition(window, windowed.x, windowed.y);
    SDL_SetWindowSize(window, windowed.w, windowed.h);
    placement.covering_screen = false;
  } else if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) {
    SDL_SetWindowFullscreen(window, 0);
    // Back to the size it had, in case the window system left it at the full screen's.
    SDL_SetWindowSize(window, windowed.w, windowed.h);
  } else {
    SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
    SDL_GetWindowSize(window, &windowed.w, &windowed.h);
    SDL_Rect bounds;
    if (window_manager_fills_screen(window)) {
      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &bounds) == 0) {
      SDL_SetWindowPosition(window, bounds.x, bounds.y);
      SDL_SetWindowSize(window, bounds.w, bounds.h);
      placement.covering_screen = true;
    }
  }
}

}  // namespace pel
