// SPDX-License-Identifier: MIT
// The character picture: sub-cells of the screen's own colours, two colours a cell.
#include "cell_picture.h"

#include <gtest/gtest.h>

#include "picture_samples.h"

namespace pel {
namespace {

// The first argument outranks the terminal name: when it is false the style is spaces, even for
// "linux". A null name is a valid input and gets quadrants like an ordinary terminal.
TEST(CellPicture, StyleFromTheLocaleAndTerminal) {
  EXPECT_EQ(cell_style_for(true, "xterm-256color"), CellStyle::quadrants);
  EXPECT_EQ(cell_style_for(true, nullptr), CellStyle::quadrants);
  EXPECT_EQ(cell_style_for(true, "linux"), CellStyle::half_blocks);
  EXPECT_EQ(cell_style_for(false, "xterm"), CellStyle::spaces);
  EXPECT_EQ(cell_style_for(false, "linux"), CellStyle::spaces);
}

TEST(CellPicture, MostCommonColourTiesGoToTheLowestNumber) {
  // The position is the colour number and the value its count, so colour 1 wins here with 5. In
  // the last case colours 2 and 3 tie at 4 and the answer is 2.
  EXPECT_EQ(most_common_colour({1, 5, 2, 0}), 1);
  EXPECT_EQ(most_common_colour({3, 3, 3, 3}), 0);
  EXPECT_EQ(most_common_colour({0, 2, 4, 4}), 2);
}

TEST(CellPicture, BestTwoColourCell) {
  // Palette 0: black, green 00AA00, red AA0000, brown AA5500. Red and brown are close; each
  // of the others is far from everything. Sub-cells: upper left, upper right, lower left,
  // lower right.
  Screen screen;
  set_mode(screen, VideoMode::graphics_320x200);
  select_palette(screen, 0);
  const std::array<Rgb, 4> colours = shown_colours(screen);
  struct Case {
    std::array<std::uint8_t, 4> sub;
    Cell want;
  };
  // A wanted cell is foreground, background, mask. Mask bit i set means sub-cell i takes the
  // foreground: {2, 2, 1, 2} has colour 2 in sub-cells 0, 1 and 3, so the mask is 1 + 2 + 8 = 0xB.
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0, 0x0}},  // one colour: a space
      {{3, 3, 3, 3}, {3, 3, 0x0}},
      {{1, 0, 0, 0}, {1, 0, 0x1}},  // two colours: exact, the lower number behind
      {{0, 1, 1, 0}, {1, 0, 0x6}},
      {{2, 2, 1, 2}, {2, 1, 0xB}},
      // Three: the close pair shows as one, red for brown.
      {{0, 2, 3, 0}, {2, 0, 0x6}},
      {{1, 3, 2, 1}, {2, 1, 0x6}},
      // Four: black, green as black, red and brown as red (ahead of the pairs that cost as
      // much: black and brown, green and red).
      {{0, 1, 2, 3}, {2, 0, 0xC}},
  };
  for (const Case& c : cases) {
    const Cell got = approximate_cell(c.sub, 4, colours);
    EXPECT_EQ(got, c.want) << int(c.sub[0]) << int(c.sub[1]) << int(c.sub[2]) << int(c.sub[3])
                           << ": " << int(got.fore) << " on " << int(got.back) << " mask "
                           << int(got.mask);
  }
}

TEST(CellPicture, LayoutFillsTheTerminalAtFourToThree) {
  for (const CellStyle style : {CellStyle::quadrants, CellStyle::half_blocks, CellStyle::spaces}) {
    // Zero pixel sizes stand for a terminal that gives none; the checks below then take a cell as
    // twice as high as wide.
    for (const TerminalSize size : {TerminalSize{80, 24, 0, 0}, TerminalSize{200, 30, 0, 0},
                                    TerminalSize{237, 61, 1896, 1098}, TerminalSize{1, 1, 0, 0}}) {
      const CellGrid grid = lay_out_cells(size, style);
      ASSERT_GE(grid.width, 1);
      ASSERT_GE(grid.height, 1);
      EXPECT_LE(grid.left + grid.width, size.columns);
      EXPECT_LE(grid.top + grid.height, size.rows);
      EXPECT_EQ(grid.first_column.size(), static_cast<std::size_t>(grid.width * grid.sub_columns));
      EXPECT_EQ(grid.first_row.size(), static_cast<std::size_t>(grid.height * grid.sub_rows));
      // The first and end arrays hold half-open pel ranges, one per sub-cell column or row.
      // Starting at 0 and ending at the screen's size keeps the picture's edges from being cut
      // off.
      EXPECT_EQ(grid.first_column.front(), 0);
      EXPECT_EQ(grid.end_column.back(), screen_columns);
      EXPECT_EQ(grid.end_row.back(), screen_rows);
      // For one cell the tolerance below would be 4/3 * 2, wider than the ratio itself, so the
      // smallest terminal is held to the bounds above alone.
      if (size.columns < 4) continue;
      const double cell_width = size.x_pixels ? double(size.x_pixels) / size.columns : 1.0;
      const double cell_height = size.y_pixels ? double(size.y_pixels) / size.rows : 2.0;
      // Width and height are whole cells, so the ratio may miss by about one cell each way. In 80
      // by 24, a picture of 64 by 24 cells gives 64 / (24 * 2), exactly 4/3.
      EXPECT_NEAR(grid.width * cell_width / (grid.height * cell_height), 4.0 / 3.0,
                  4.0 / 3.0 * (1.0 / grid.width + 1.0 / grid.height));
      // The shape alone would allow a tiny picture; this makes it fill the height, or the width to
      // within two columns.
      EXPECT_TRUE(grid.height == size.rows || grid.width + 2 >= size.columns);
    }
  }
}

// Every cell shows only the screen's colours, and shows its sub-cells exactly when they
// hold two colours or fewer.
TEST(CellPicture, CellsShowTheSubCellsMostCommonColours) {
  const Screen screen = test::sample_screen(0);
  for (const CellStyle style : {CellStyle::quadrants, CellStyle::half_blocks, CellStyle::spaces}) {
    const CellGrid grid = lay_out_cells({120, 40, 0, 0}, style);
    CellFrame frame;
    sample_cells(screen, grid, frame);
    ASSERT_EQ(frame.cells.size(), static_cast<std::size_t>(grid.width) * grid.height);
    int exact = 0, approximated = 0;
    for (int cy = 0; cy < grid.height; ++cy) {
      for (int cx = 0; cx < grid.width; ++cx) {
        const Cell cell = frame.cells[static_cast<std::size_t>(cy) * grid.width + cx];
        bool present[4] = {};
        bool shown_right = true;
        for (int sy = 0; sy < grid.sub_rows; ++sy) {
          for (int sx = 0; sx < grid.sub_columns; ++sx) {
            const std::size_t i = static_cast<std::size_t>(cx * grid.sub_columns + sx);
            const std::size_t j = static_cast<std::size_t>(cy * grid.sub_rows + sy);
            // The pels are counted again from the screen itself, so the expected colour does not
            // depend on the sampling under test.
            std::array<int, 4> counts{};
            for (int y = grid.first_row[j]; y < grid.end_row[j]; ++y) {
              for (int x = grid.first_column[i]; x < grid.end_column[i]; ++x) {
                ++counts[pel_at(screen, x, y)];
              }
            }
            int most = 0;
            // The strict comparison keeps the lower number on a tie, the rule most_common_colour
            // follows.
            for (int n = 1; n < 4; ++n) most = counts[n] > counts[most] ? n : most;
            present[most] = true;
            // The stride is 2 whatever the style, so the lower left sub-cell (sy 1, sx 0) is bit
            // 2.
            const bool fore = (cell.mask >> (2 * sy + sx) & 1) != 0;
            shown_right &= (fore ? cell.fore : cell.back) == most;
          }
        }
        const int distinct = present[0] + present[1] + present[2] + present[3];
        ASSERT_TRUE(present[cell.back]);
        // With an empty mask no sub-cell uses the foreground, so its value is not checked.
        if (cell.mask != 0) {
          ASSERT_TRUE(present[cell.fore]);
        }
        if (distinct <= 2) {
          ASSERT_TRUE(shown_right) << cx << "," << cy;
          ++exact;
        } else {
          ++approximated;
        }
      }
    }
    // Without these counts the test could pass with one of the two branches never reached. Three
    // colours need at least three sub-cells, so approximation is expected of quadrants alone.
    EXPECT_GT(exact, 0);
    if (style == CellStyle::quadrants) {
      EXPECT_GT(approximated, 0);
    }
  }
}

TEST(CellPicture, CharactersForEachStyle) {
  EXPECT_STREQ(cell_character(CellStyle::quadrants, 0x0), " ");
  EXPECT_STREQ(cell_character(CellStyle::quadrants, 0x1), "\u2598");
  EXPECT_STREQ(cell_character(CellStyle::quadrants, 0x6), "\u259E");
  EXPECT_STREQ(cell_character(CellStyle::quadrants, 0xE), "\u259F");
  // The same mask gives another character in each style: bit 0 is the upper left quarter for
  // quadrants but the whole upper half here, and bit 2 the lower half.
  EXPECT_STREQ(cell_character(CellStyle::half_blocks, 0x1), "\u2580");
  EXPECT_STREQ(cell_character(CellStyle::half_blocks, 0x4), "\u2584");
  EXPECT_STREQ(cell_character(CellStyle::spaces, 0x1), " ");
}

TEST(CellPicture, OnlyChangedCellsAreDrawnAgain) {
  Screen screen;
  set_mode(screen, VideoMode::graphics_320x200);
  select_palette(screen, 0);
  const CellGrid grid = lay_out_cells({80, 24, 0, 0}, CellStyle::quadrants);
  CellFrame wanted, shown;
  sample_cells(screen, grid, wanted);
  std::string out;
  // An empty shown frame makes every cell count as changed. The call also brings shown up to date,
  // which is why the same call again writes nothing.
  render_cell_changes(wanted, shown, grid, ColourDepth::direct_24bit, out);
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), grid.width * grid.height);
  out.clear();
  render_cell_changes(wanted, shown, grid, ColourDepth::direct_24bit, out);
  EXPECT_EQ(out, "");

  // Brown in the upper right sub-cell of the picture's second cell of its third row.
  for (int y = grid.first_row[4]; y < grid.end_row[4]; ++y) {
    for (int x = grid.first_column[3]; x < grid.end_column[3]; ++x) write_pixel(screen, 3, x, y);
  }
  sample_cells(screen, grid, wanted);
  // The colour depth differs from the last call, yet one cell is expected: a new depth alone does
  // not redraw the others.
  render_cell_changes(wanted, shown, grid, ColourDepth::basic_8, out);
  // Terminal positions count from 1, so row index 2 becomes top + 3 and column index 1 becomes
  // left + 2.
  const std::string place =
      "\x1b[" + std::to_string(grid.top + 3) + ";" + std::to_string(grid.left + 2) + "H";
  EXPECT_EQ(out, place + "\x1b[33m\x1b[40m\u259D");

  // A palette change draws every cell again.
  out.clear();
  select_palette(screen, 1);
  // The pels keep their colour numbers under the new palette, so comparing those numbers alone
  // would find no change.
  sample_cells(screen, grid, wanted);
  render_cell_changes(wanted, shown, grid, ColourDepth::basic_8, out);
  // One cell fewer than the grid, as the cell with the brown quarter is drawn as a block
  // character.
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), grid.width * grid.height - 1);
  EXPECT_NE(out.find("\x1b[37m\u259D"), std::string::npos);
}

TEST(CellPicture, WithoutUtf8OnlySpacesAreWritten) {
  const Screen screen = test::sample_screen(1);
  const CellGrid grid = lay_out_cells({100, 30, 0, 0}, CellStyle::spaces);
  CellFrame wanted, shown;
  sample_cells(screen, grid, wanted);
  std::string out;
  render_cell_changes(wanted, shown, grid, ColourDepth::indexed_256, out);
  // Where char is signed, a UTF-8 byte would be negative and pass the comparison without the cast.
  for (const char c : out) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(out.find("\x1b[38"), std::string::npos);  // no foreground is ever needed
}

}  // namespace
}  // namespace pel
