// SPDX-License-Identifier: MIT
// The cell size in pixels, from the first source that gives one within bounds.
#include "cell_size.h"

#include <gtest/gtest.h>

namespace pel {
namespace {

// These tests check how a cell size in pixels is chosen from the terminal's own size and its
// answers to probes, and how a cell size becomes pixel fields again. The builder fills the probe
// answers, the cell first and then the text area, with 0 for a question left unanswered. The table
// runs through the sources in order of precedence, then through sizes that must be refused.
ProbeAnswers answered(int cell_width, int cell_height, int area_width, int area_height) {
  ProbeAnswers a;
  a.cell_width = cell_width;
  a.cell_height = cell_height;
  a.area_width = area_width;
  a.area_height = area_height;
  return a;
}

TEST(CellSize, FirstSourceWithinBounds) {
  struct Case {
    const char* name;
    TerminalSize size;
    ProbeAnswers answers;
    int width, height;
  };
  // The sources are divided by 100 x 40 cells: fields of 900 x 720 give 9 x 18, an area of 1000 x
  // 920 gives 10 x 23.
  const Case cases[] = {
      {"the kernel's pixel fields first", {100, 40, 900, 720}, answered(10, 20, 0, 0), 9, 18},
      {"the answered cell next (VTE leaves the fields 0)",
       {100, 40},
       answered(10, 23, 0, 0),
       10,
       23},
      {"the answered text area last", {100, 40}, answered(0, 0, 1000, 920), 10, 23},
      {"nothing known", {100, 40}, answered(0, 0, 0, 0), 0, 0},
      {"fields smaller than the cells", {100, 40, 50, 30}, answered(0, 0, 0, 0), 0, 0},
      {"fields past any screen", {100, 40, 65535, 65535}, answered(8, 16, 0, 0), 8, 16},
      {"a cell past a few hundred pixels", {4, 3}, answered(600, 600, 0, 0), 0, 0},
      {"cells that fill more than a screen", {65535, 65535}, answered(10, 20, 0, 0), 0, 0},
      {"... and the area shared out over them", {65535, 40}, answered(0, 0, 8000, 800), 0, 0},
      {"the largest believed", {16, 16}, answered(512, 512, 0, 0), 512, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CellSize cell = cell_size_of(c.size, c.answers);
    EXPECT_EQ(cell.width, c.width);
    EXPECT_EQ(cell.height, c.height);
  }
}

TEST(CellSize, PixelFieldsOfWholeCells) {
  const TerminalSize size = with_cell_pixels({100, 40}, {10, 23});
  EXPECT_EQ(size.x_pixels, 1000);
  EXPECT_EQ(size.y_pixels, 920);
  // An empty cell size must clear the 900 x 720 already in the fields, not leave them.
  const TerminalSize unknown = with_cell_pixels({100, 40, 900, 720}, {});
  EXPECT_EQ(unknown.x_pixels, 0);
  EXPECT_EQ(unknown.y_pixels, 0);
}

}  // namespace
}  // namespace pel
