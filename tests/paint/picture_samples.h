// SPDX-License-Identifier: MIT
// Screens and decoders the picture encoders' tests share: a screen that holds all four
// colours in runs and in noise, the pel a picture pixel must show, and base64 decoding.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "screen.h"

namespace pel::test {

// Stripes, blocks and noise, in the palette asked for.
inline Screen sample_screen(std::uint8_t palette) {
  Screen screen;
  set_mode(screen, VideoMode::graphics_320x200);
  select_palette(screen, palette);
  std::uint32_t state = 12345;
  for (int row = 0; row < screen_rows; ++row) {
    for (int column = 0; column < screen_columns; ++column) {
      std::uint8_t colour;
      if (row < 60) {
        colour = static_cast<std::uint8_t>((column / 7 + row / 5) % 4);
      } else if (row < 130) {
        state = state * 1103515245u + 12345u;
        colour = static_cast<std::uint8_t>(state >> 29 & 3);
      } else {
        colour = static_cast<std::uint8_t>(column % 4);
      }
      write_pixel(screen, colour, column, row);
    }
  }
  return screen;
}

// The colour picture pixel (x, y) must show at the scale: the pel under the pixel's centre,
// 320 x 200 pels drawn as 320 x 240 pixels a scale.
inline Rgb expected_pixel(const Screen& screen, int x, int y, int scale) {
  const int row = static_cast<int>(std::floor((y + 0.5) * 200.0 / (240.0 * scale)));
  return shown_colours(screen)[pel_at(screen, x / scale, row)];
}

inline std::vector<std::uint8_t> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=')
      break;
    else
      throw std::runtime_error("not base64: " + std::string(1, c));
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

}  // namespace pel::test
