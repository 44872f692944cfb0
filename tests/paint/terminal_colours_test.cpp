// SPDX-License-Identifier: MIT
// Colours as the terminal is told them, at each depth.
#include "terminal_colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace pel {
namespace {

// These tests check which colour depth is chosen from two environment values, and which escape
// sequence a colour becomes at each depth. Known palette colours are compared with fixed
// sequences, bright colours with the basic colour they fall back to. The 256-colour choice is then
// checked against an exhaustive search over a palette built here.
TEST(TerminalColours, DepthFromTheEnvironment) {
  struct Case {
    const char* colorterm;
    const char* term;
    ColourDepth want;
  };
  // The first value decides when it is one of the two known words, even with a plain terminal
  // name. Otherwise the name counts, and only if it ends in 256color. Either may be null.
  const Case cases[] = {
      {"truecolor", "xterm", ColourDepth::direct_24bit},
      {"24bit", nullptr, ColourDepth::direct_24bit},
      {"truecolor", "linux", ColourDepth::direct_24bit},
      {nullptr, "xterm-256color", ColourDepth::indexed_256},
      {"yes", "screen-256color", ColourDepth::indexed_256},
      {nullptr, "xterm", ColourDepth::basic_8},
      {nullptr, "linux", ColourDepth::basic_8},
      {"", "256color-not-at-the-end", ColourDepth::basic_8},
      {nullptr, nullptr, ColourDepth::basic_8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colour_depth_for(c.colorterm, c.term), c.want)
        << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-");
  }
}

TEST(TerminalColours, EveryPaletteColourAtEachDepth) {
  // Both palettes' colours and black: the SGR basic colour (exact, the standard text
  // palette's own shades) and the nearest of the 256 colours' cube and greys.
  struct Case {
    std::uint8_t cga;
    Rgb colour;
    const char* basic_fore;
    const char* indexed_back;
  };
  // 0xAA is 170, nearest to cube level 175, so green is 16 + 3 * 6 = 34. Light grey goes to 248 on
  // the grey ramp, whose 168 is closer than 175. The basic colours count red as 1 and blue as 4,
  // the reverse of the numbers in the first column.
  const Case cases[] = {
      {0, {0x00, 0x00, 0x00}, "\x1b[30m", "\x1b[48;5;16m"},
      {2, {0x00, 0xAA, 0x00}, "\x1b[32m", "\x1b[48;5;34m"},
      {4, {0xAA, 0x00, 0x00}, "\x1b[31m", "\x1b[48;5;124m"},
      {6, {0xAA, 0x55, 0x00}, "\x1b[33m", "\x1b[48;5;130m"},
      {3, {0x00, 0xAA, 0xAA}, "\x1b[36m", "\x1b[48;5;37m"},
      {5, {0xAA, 0x00, 0xAA}, "\x1b[35m", "\x1b[48;5;127m"},
      {7, {0xAA, 0xAA, 0xAA}, "\x1b[37m", "\x1b[48;5;248m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.cga));
    std::string out;
    append_colour(out, ColourLayer::foreground, c.colour, ColourDepth::basic_8);
    EXPECT_EQ(out, c.basic_fore);
    // append_colour adds to the string, so it must be emptied between depths.
    out.clear();
    append_colour(out, ColourLayer::background, c.colour, ColourDepth::indexed_256);
    EXPECT_EQ(out, c.indexed_back);
    out.clear();
    append_colour(out, ColourLayer::background, c.colour, ColourDepth::direct_24bit);
    EXPECT_EQ(out, "\x1b[48;2;" + std::to_string(c.colour.red) + ";" +
                       std::to_string(c.colour.green) + ";" + std::to_string(c.colour.blue) + "m");
  }
}

TEST(TerminalColours, HighIntensityFallsToItsLowIntensityPartner) {
  // The partner is not simply the nearest colour: by squared distance dark grey is 14450 from
  // brown (AA, 55, 00) but 21675 from black.
  EXPECT_EQ(nearest_basic_colour({0x55, 0x55, 0x55}), 0);  // dark grey: black
  EXPECT_EQ(nearest_basic_colour({0xFF, 0xFF, 0xFF}), 7);  // white: light grey
  EXPECT_EQ(nearest_basic_colour({0x55, 0x55, 0xFF}), 4);  // light blue: blue
  EXPECT_EQ(nearest_basic_colour({0xFF, 0xFF, 0x55}), 3);  // yellow: brown
  EXPECT_EQ(nearest_basic_colour({0xFF, 0x55, 0xFF}), 5);  // light magenta: magenta
}

TEST(TerminalColours, IndexedColourIsTheNearestOfTheCubeAndGreys) {
  // The 256-colour palette's cube and grey ramp, written out the long way.
  std::vector<Rgb> palette(256);
  const int levels[6] = {0, 95, 135, 175, 215, 255};
  for (int i = 16; i < 232; ++i) {
    const int n = i - 16;
    // The cube counts in base 6 with red first: 130 gives n = 114, digits 3, 1, 0, and so the
    // colour 175, 95, 0.
    palette[i] = {std::uint8_t(levels[n / 36]), std::uint8_t(levels[n / 6 % 6]),
                  std::uint8_t(levels[n % 6])};
  }
  for (int i = 232; i < 256; ++i) {
    const auto v = std::uint8_t(8 + 10 * (i - 232));
    palette[i] = {v, v, v};
  }
  // The channels are promoted to int before subtracting, so negative differences are fine, and the
  // largest sum, 3 * 255 * 255, fits easily.
  const auto distance = [](Rgb a, Rgb b) {
    return (a.red - b.red) * (a.red - b.red) + (a.green - b.green) * (a.green - b.green) +
           (a.blue - b.blue) * (a.blue - b.blue);
  };
  // Steps of 5, 3 and 7 keep the search to about 165,000 colours, each measured against 240
  // entries.
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; g += 3) {
      for (int b = 0; b < 256; b += 7) {
        const Rgb colour{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
        int best = distance(colour, palette[16]);
        for (int i = 17; i < 256; ++i) best = std::min(best, distance(colour, palette[i]));
        const int chosen = nearest_indexed_colour(colour);
        // The first 16 entries are never a right answer, as terminals let users change those
        // colours.
        ASSERT_GE(chosen, 16);
        // Distances are compared, not indexes, since two entries can be equally near: a red of 115
        // is 20 away from both 95 and 135.
        ASSERT_EQ(distance(colour, palette[chosen]), best) << r << "," << g << "," << b;
      }
    }
  }
}

}  // namespace
}  // namespace pel
