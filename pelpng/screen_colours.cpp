// SPDX-License-Identifier: MIT
#include "screen_colours.h"

namespace pel {

ColourNumbers colour_numbers_on_cleared_screen() {
  ColourNumbers numbers{};
  Screen screen;
  set_mode(screen, VideoMode::graphics_320x200);
  // Each value at a column of its own, every one on a pel still cleared.
  for (int value = 0; value < 256; ++value) {
    write_pixel(screen, static_cast<std::uint8_t>(value), value, 0);
    numbers[static_cast<std::size_t>(value)] = pel_at(screen, value, 0);
  }
  return numbers;
}

std::array<Rgb, 4> palette_colours(int palette) {
  Screen screen;
  set_mode(screen, VideoMode::graphics_320x200);
  set_background(screen, 0);
  select_palette(screen, static_cast<std::uint8_t>(palette));
  return shown_colours(screen);
}

}  // namespace pel
