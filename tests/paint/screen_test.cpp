// SPDX-License-Identifier: MIT
// The screen model: what set mode, set background colour, select palette and write pixel do.
#include "screen.h"

#include <gtest/gtest.h>

namespace pel {
namespace {

// These tests drive the screen model through its set mode, background, palette and pixel calls,
// and read it back as pel numbers or as shown colours. Pels hold numbers from 0 to 3, and a colour
// comes from looking the number up in the current palette, so a palette change shows without
// redrawing. Most tests start from one helper that sets mode, background and palette to known
// values.
constexpr Rgb black{0x00, 0x00, 0x00};
constexpr Rgb green{0x00, 0xAA, 0x00}, red{0xAA, 0x00, 0x00}, brown{0xAA, 0x55, 0x00};
// This white is the palette's 0xAA shade; background colour 15, tested at the end, is the full
// 0xFF one.
constexpr Rgb cyan{0x00, 0xAA, 0xAA}, magenta{0xAA, 0x00, 0xAA}, white{0xAA, 0xAA, 0xAA};

Screen graphics_screen() {
  Screen screen;
  set_mode(screen, VideoMode::graphics_320x200);
  set_background(screen, 0);
  select_palette(screen, 0);
  return screen;
}

TEST(Screen, PaletteChangeRecoloursDrawnPelsAtOnce) {
  Screen screen = graphics_screen();
  for (int n = 0; n < 4; ++n) write_pixel(screen, static_cast<std::uint8_t>(n), n, 0);
  // Looks the colours up afresh at each call, so the same lambda sees the new palette after the
  // switch.
  const auto colour_of = [&](int column) {
    return shown_colours(screen)[pel_at(screen, column, 0)];
  };
  EXPECT_EQ(colour_of(0), black);
  EXPECT_EQ(colour_of(1), green);
  EXPECT_EQ(colour_of(2), red);
  EXPECT_EQ(colour_of(3), brown);
  select_palette(screen, 1);
  EXPECT_EQ(colour_of(0), black);
  EXPECT_EQ(colour_of(1), cyan);
  EXPECT_EQ(colour_of(2), magenta);
  EXPECT_EQ(colour_of(3), white);
}

TEST(Screen, SetGraphicsModeClearsEveryPel) {
  Screen screen = graphics_screen();
  // Fills every pel first, so that setting the mode already in use must still clear them.
  screen.pels.fill(3);
  set_mode(screen, VideoMode::graphics_320x200);
  for (std::uint8_t pel : screen.pels) ASSERT_EQ(pel, 0);
}

TEST(Screen, WritePixelTable) {
  struct Case {
    const char* what;
    std::uint8_t before;
    std::uint8_t value;
    int column, row;
    std::uint8_t after;  // the pel at (column, row) clamped onto the screen
    bool written;
  };
  // With bit 7 set, the low two bits are XORed in: 0x83 on a pel of 2 gives 2 ^ 3 = 1, and 0xFF on
  // 1 gives 1 ^ 3 = 2.
  const Case cases[] = {
      {"colour 0 on a cleared screen shows nothing", 0, 0, 5, 5, 0, true},
      {"colour 3 sets the pel", 0, 3, 319, 199, 3, true},
      {"a plain write replaces what was there", 2, 1, 10, 10, 1, true},
      {"only the low two bits count", 0, 0x07, 1, 1, 3, true},
      {"bit 7 XORs the low bits into the pel", 2, 0x83, 1, 1, 1, true},
      {"XOR with 0 keeps the pel", 2, 0x80, 1, 1, 2, true},
      {"the low byte of -1 XORs 3", 1, 0xFF, 1, 1, 2, true},
      {"column 320 is dropped", 1, 3, 320, 0, 1, false},
      {"row 200 is dropped", 1, 3, 0, 200, 1, false},
      {"a negative column is dropped", 1, 3, -1, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen = graphics_screen();
    // A place off the screen has no pel to look at, so the nearest one on it is prepared and
    // checked instead.
    const int column = c.column < 0 ? 0 : c.column > 319 ? 319 : c.column;
    const int row = c.row > 199 ? 199 : c.row;
    // Set directly, so that the starting value does not depend on the call being tested.
    screen.pels[static_cast<std::size_t>(row * screen_columns + column)] = c.before;
    const Screen untouched = screen;
    EXPECT_EQ(write_pixel(screen, c.value, c.column, c.row), c.written);
    EXPECT_EQ(pel_at(screen, column, row), c.after);
    if (!c.written) {
      // The whole screen is compared because a stray write could land elsewhere: column 320 of row
      // 0 has the same index, 320, as column 0 of row 1.
      EXPECT_EQ(screen.pels, untouched.pels);
    }
  }
}

TEST(Screen, WritePixelInTextModeIsDropped) {
  Screen screen = graphics_screen();
  set_mode(screen, VideoMode::text_80x25);
  EXPECT_FALSE(write_pixel(screen, 3, 0, 0));
  // The 0 also shows that the rejected colour 3 was not stored.
  EXPECT_EQ(pel_at(screen, 0, 0), 0);
}

TEST(Screen, BackgroundColourShowsForColourZero) {
  Screen screen = graphics_screen();
  set_background(screen, 1);
  EXPECT_EQ(shown_colours(screen)[0], (Rgb{0x00, 0x00, 0xAA}));
  set_background(screen, 0x1F);  // only the low four bits count
  EXPECT_EQ(shown_colours(screen)[0], (Rgb{0xFF, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace pel
