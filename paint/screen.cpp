// SPDX-License-Identifier: MIT
#include "screen.h"

namespace pel {
namespace {

// The CGA's 16 colours, as a colour monitor shows them (colour 6 is brown, not dark yellow).
constexpr Rgb cga_colours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Colour numbers 1 to 3 of each palette, as indices into cga_colours.
constexpr std::uint8_t palette_colours[2][3] = {
    {2, 4, 6},  // green, red, brown
    {3, 5, 7},  // cyan, magenta, white
};

}  // namespace

void set_mode(Screen& screen, VideoMode mode) {
  screen.mode = mode;
  screen.pels.fill(0);
  if (mode == VideoMode::graphics_320x200) {
    screen.background = 0;
    screen.palette = 1;
  }
}

void set_background(Screen& screen, std::uint8_t colour) { screen.background = colour & 0x0F; }

void select_palette(Screen& screen, std::uint8_t palette) { screen.palette = palette & 0x01; }

bool write_pixel(Screen& screen, std::uint8_t colour_value, int column, int row) {
  if (screen.mode != VideoMode::graphics_320x200) return false;
  if (column < 0 || column >= screen_columns || row < 0 || row >= screen_rows) return false;
  std::uint8_t& pel = screen.pels[static_cast<std::size_t>(row * screen_columns + column)];
  const std::uint8_t number = colour_value & 0x03;
  pel = (colour_value & 0x80) != 0 ? static_cast<std::uint8_t>(pel ^ number) : number;
  return true;
}

std::array<Rgb, 4> shown_colours(const Screen& screen) {
  const std::uint8_t* p = palette_colours[screen.palette & 0x01];
  return {cga_colours[screen.background & 0x0F], cga_colours[p[0]], cga_colours[p[1]],
          cga_colours[p[2]]};
}

}  // namespace pel
