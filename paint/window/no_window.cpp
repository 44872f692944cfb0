// SPDX-License-Identifier: MIT
// The window display of a build without a window system library: there is never a window,
// so pelpaint shows the screen in the terminal, or keeps it in memory only.
#include "window_display.h"

namespace pel {

std::unique_ptr<Display> open_window_display() { return nullptr; }

}  // namespace pel
