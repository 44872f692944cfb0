#include "window_full_screen.h"

#include <algorithm>

#include "sdl_event_fd.h"
#include "sdl_library.h"

namespace pel {

void toggle_full_screen(SDL_Window* window, WindowPlacement& placement) {
  SDL_Rect& windowed = placement.windowed;
  if (placement.covering_screen) {
    sdl().SDL_SetWindowPosition(window, windowed.x, windowed.y);
    sdl().SDL_SetWindowSize(window, windowed.w, windowed.h);
    placement.covering_screen = false;
  } else if ((sdl().SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) {
    sdl().SDL_SetWindowFullscreen(window, 0);
    // Back to the size it had, in case the window system left it at the full screen's.
    sdl().SDL_SetWindowSize(window, windowed.w, windowed.h);
  } else {
    sdl().SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
    sdl().SDL_GetWindowSize(window, &windowed.w, &windowed.h);
    SDL_Rect bounds;
    if (window_manager_fills_screen(window)) {
      sdl().SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (sdl().SDL_GetDisplayBounds(std::max(sdl().SDL_GetWindowDisplayIndex(window), 0),
                                          &bounds) == 0) {
      sdl().SDL_SetWindowPosition(window, bounds.x, bounds.y);
      sdl().SDL_SetWindowSize(window, bounds.w, bounds.h);
      placement.covering_screen = true;
    }
  }
}

}  // namespace pel
