// SPDX-License-Identifier: MIT
// The display for a window system (X11 or Wayland through SDL2): the picture in a window,
// 4:3 as on a CGA monitor, nearest-neighbour scaled, resizable and letterboxed. Alt+Enter
// toggles full screen, F12 saves a screenshot, closing the window ends the program.
#pragma once

#include <memory>

#include "display.h"

namespace pel {

// Nothing when no window can be opened (no window system, or SDL cannot reach it).
std::unique_ptr<Display> open_window_display();

}  // namespace pel
