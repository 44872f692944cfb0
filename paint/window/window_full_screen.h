// SPDX-License-Identifier: MIT
// Alt+Enter in the window: full screen and back. A window manager that takes windows full
// screen does it; on an X server without one (a bare Xvfb, an old manager) the window covers
// the screen by itself, and so is drawn for the size it really has.
#pragma once

#include <SDL.h>

namespace pel {

struct WindowPlacement {
  SDL_Rect windowed{0, 0, 0, 0};  // place and size before full screen
};

void toggle_full_screen(SDL_Window* window, WindowPlacement& placement);

}  // namespace pel
