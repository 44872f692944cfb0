// SPDX-License-Identifier: MIT
// The terminal's size as TIOCGWINSZ gives it.
#pragma once

namespace pel {

struct TerminalSize {
  int columns = 80;
  int rows = 24;
  int x_pixels = 0;  // the whole text area's size in pixels, 0 when the terminal does not say
  int y_pixels = 0;
};

}  // namespace pel
