// SPDX-License-Identifier: MIT
// The emulated CGA screen the video services act on and every display shows: the mode, the
// 320 x 200 colour numbers, the background colour and the selected palette. Which colour a
// number shows is decided only when the screen is shown, so a palette change recolours
// every pel already drawn.
#pragma once

#include <array>
#include <cstdint>

namespace pel {

// The two modes of the video mode set service, by their BIOS numbers.
enum class VideoMode : std::uint8_t { text_80x25 = 0x03, graphics_320x200 = 0x04 };

inline constexpr int screen_columns = 320;
inline constexpr int screen_rows = 200;

struct Screen {
  VideoMode mode = VideoMode::text_80x25;
  std::uint8_t background = 0;  // one of the 16 colours, 0 to 15; also the border
  std::uint8_t palette = 0;     // 0: green, red, brown; 1: cyan, magenta, white
  std::array<std::uint8_t, screen_columns * screen_rows> pels{};  // colour numbers 0 to 3
};

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Switches the mode and clears the screen: every pel becomes colour number 0. Entering the
// graphics mode also resets the colours as the PC's BIOS does: black background, palette 1.
void set_mode(Screen& screen, VideoMode mode);

// Colour number 0 and the border show colour (0 to 15, higher bits ignored).
void set_background(Screen& screen, std::uint8_t colour);

// Colour numbers 1 to 3 show the colours of palette 0 or 1 (higher bits ignored).
void select_palette(Screen& screen, std::uint8_t palette);

// Sets the pel to the low two bits of the colour value, or, when bit 7 of the value is set,
// XORs those two bits into it. A pel outside the screen, or a write in text mode, is dropped;
// returns whether a pel was written.
bool write_pixel(Screen& screen, std::uint8_t colour_value, int column, int row);

inline std::uint8_t pel_at(const Screen& screen, int column, int row) {
  return screen.pels[static_cast<std::size_t>(row * screen_columns + column)];
}

// The colours the four colour numbers show right now.
std::array<Rgb, 4> shown_colours(const Screen& screen);

}  // namespace pel
