// The terminal's picture: its place and shape in cells, the colours of its half cells and
// the escape sequences that draw only what changed.
#include "terminal_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace pel {
namespace {

TEST(TerminalPicture, FitsTheTerminalAtFourToThree) {
  const TerminalSize sizes[] = {
      {80, 24, 0, 0},        {80, 24, 800, 576}, {200, 30, 0, 0},  {40, 60, 0, 0},
      {237, 61, 1896, 1098}, {1, 1, 0, 0},       {500, 200, 0, 0},
  };
  for (const TerminalSize& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    const CellLayout layout = lay_out_picture(size);
    ASSERT_GE(layout.width, 1);
    ASSERT_GE(layout.height, 2);
    EXPECT_EQ(layout.height % 2, 0);
    EXPECT_LE(layout.left + layout.width, std::max(size.columns, 1));
    EXPECT_LE(layout.top + layout.height / 2, std::max(size.rows, 1));
    if (size.columns < 4) continue;
    // As seen: cells of the stated pixel size, else twice as tall as wide.
    const double cell_width = size.x_pixels ? double(size.x_pixels) / size.columns : 1.0;
    const double cell_height = size.y_pixels ? double(size.y_pixels) / size.rows : 2.0;
    const double shape = layout.width * cell_width / (layout.height * cell_height / 2);
    EXPECT_NEAR(shape, 4.0 / 3.0, 4.0 / 3.0 * (1.0 / layout.width + 2.0 / layout.height));
    // As large as the terminal allows: the width or the height is used up.
    EXPECT_TRUE(layout.height + 1 >= 2 * size.rows || layout.width + 2 >= size.columns);
    // Centred.
    EXPECT_LE(std::abs(size.columns - layout.width - 2 * layout.left), 1);
  }
}

TEST(TerminalPicture, ShrinkingAveragesThePels) {
  // 160 x 60 cells hold 160 x 120 half cells: two columns of pels each, so stripes of
  // green and black columns average to half green everywhere.
  Screen screen;
  set_mode(screen, VideoMode::graphics_320x200);
  select_palette(screen, 0);
  for (int row = 0; row < screen_rows; ++row) {
    for (int column = 0; column < screen_columns; column += 2) write_pixel(screen, 1, column, row);
  }
  const CellLayout layout = lay_out_picture({160, 60, 0, 0});
  ASSERT_EQ(layout.width, 160);
  ASSERT_EQ(layout.height, 120);
  std::vector<Rgb> cells;
  sample_picture(screen, layout, cells);
  ASSERT_EQ(cells.size(), 160u * 120u);
  for (const Rgb& c : cells) ASSERT_EQ(c, (Rgb{0, 85, 0}));
}

TEST(TerminalPicture, IndexedColourIsTheNearestOfTheCubeAndGreys) {
  // The 256-colour palette's cube and grey ramp, written out the long way.
  std::vector<Rgb> palette(256);
  const int levels[6] = {0, 95, 135, 175, 215, 255};
  for (int i = 16; i < 232; ++i) {
    const int n = i - 16;
    palette[i] = {std::uint8_t(levels[n / 36]), std::uint8_t(levels[n / 6 % 6]),
                  std::uint8_t(levels[n % 6])};
  }
  for (int i = 232; i < 256; ++i) {
    const auto v = std::uint8_t(8 + 10 * (i - 232));
    palette[i] = {v, v, v};
  }
  const auto distance = [](Rgb a, Rgb b) {
    return (a.red - b.red) * (a.red - b.red) + (a.green - b.green) * (a.green - b.green) +
           (a.blue - b.blue) * (a.blue - b.blue);
  };
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; g += 3) {
      for (int b = 0; b < 256; b += 7) {
        const Rgb colour{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
        int best = distance(colour, palette[16]);
        for (int i = 17; i < 256; ++i) best = std::min(best, distance(colour, palette[i]));
        const int chosen = nearest_indexed_colour(colour);
        ASSERT_GE(chosen, 16);
        ASSERT_EQ(distance(colour, palette[chosen]), best) << r << "," << g << "," << b;
      }
    }
  }
}

TEST(TerminalPicture, OnlyChangedCellsAreDrawnAgain) {
  const CellLayout layout = lay_out_picture({80, 24, 0, 0});
  std::vector<Rgb> wanted(static_cast<std::size_t>(layout.width) * layout.height);
  std::vector<Rgb> shown;
  std::string out;
  render_changes(wanted, shown, layout, ColourDepth::direct_24bit, out);
  std::size_t blocks = 0;
  for (std::size_t at = out.find("\u2580"); at != std::string::npos;
       at = out.find("\u2580", at + 1)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, static_cast<std::size_t>(layout.width) * layout.height / 2);

  out.clear();
  render_changes(wanted, shown, layout, ColourDepth::direct_24bit, out);
  EXPECT_EQ(out, "");

  // The lower half of the cell in picture row 3 (cell row 1), column 2.
  wanted[static_cast<std::size_t>(3 * layout.width + 2)] = {0xAA, 0x55, 0x00};
  render_changes(wanted, shown, layout, ColourDepth::direct_24bit, out);
  const std::string place =
      "\x1b[" + std::to_string(layout.top + 2) + ";" + std::to_string(layout.left + 3) + "H";
  EXPECT_EQ(out, place + "\x1b[38;2;0;0;0m\x1b[48;2;170;85;0m\u2580");
  out.clear();
  wanted[static_cast<std::size_t>(3 * layout.width + 2)] = {0xAA, 0xAA, 0xAA};
  render_changes(wanted, shown, layout, ColourDepth::indexed_256, out);
  EXPECT_EQ(out, place + "\x1b[38;5;16m\x1b[48;5;248m\u2580");
}

}  // namespace
}  // namespace pel
