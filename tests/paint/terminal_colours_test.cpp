// Colours as the terminal is told them, at each depth.
#include "terminal_colours.h"

#include <gtest/gtest.h>

namespace pel {
namespace {

TEST(TerminalColours, DepthFromTheEnvironment) {
  struct Case {
    const char* colorterm;
    const char* term;
    ColourDepth want;
  };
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
  EXPECT_EQ(nearest_basic_colour({0x55, 0x55, 0x55}), 0);  // dark grey: black
  EXPECT_EQ(nearest_basic_colour({0xFF, 0xFF, 0xFF}), 7);  // white: light grey
  EXPECT_EQ(nearest_basic_colour({0x55, 0x55, 0xFF}), 4);  // light blue: blue
  EXPECT_EQ(nearest_basic_colour({0xFF, 0xFF, 0x55}), 3);  // yellow: brown
  EXPECT_EQ(nearest_basic_colour({0xFF, 0x55, 0xFF}), 5);  // light magenta: magenta
}

}  // namespace
}  // namespace pel
