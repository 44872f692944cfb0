// SPDX-License-Identifier: MIT
// The screen in character cells, for terminals without pixels. Each cell is split into
// sub-cells (2 x 2 with the quadrant characters, 1 x 2 with half blocks, one with plain
// spaces); each sub-cell shows the most common colour of the pels it covers, and each cell
// at most two colours, so every colour shown is one the screen holds. Turns a frame into
// the escape sequences for just the cells that changed since the last one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screen.h"
#include "terminal_colours.h"
#include "terminal_size.h"

namespace pel {

// Quadrants need a UTF-8 locale and a font that has them: the Linux console's fonts hold
// the half blocks of the PC's character set but not the quadrants. Without UTF-8 only a
// space with a background colour is safe.
enum class CellStyle { quadrants, half_blocks, spaces };

// From whether the locale's character set is UTF-8 and the environment's TERM (may be null).
CellStyle cell_style_for(bool utf8, const char* term);

// Where the picture sits, in cells, and which pels each sub-cell covers.
struct CellGrid {
  CellStyle style = CellStyle::quadrants;
  int sub_columns = 2;                        // sub-cells a cell across
  int sub_rows = 2;                           // and down
  int left = 0;                               // first cell column of the picture, from 0
  int top = 0;                                // first cell row
  int width = 0;                              // cells across
  int height = 0;                             // cells down
  std::vector<int> first_column, end_column;  // per sub-cell column: the pels [first, end)
  std::vector<int> first_row, end_row;        // per sub-cell row
};

// Splits `pels` pels over `cells` parts, giving each the pels [first, end). Shrinking, each
// part covers the pels that fall in it; growing, each takes the pel under its centre.
void split_pels(int pels, int cells, std::vector<int>& first, std::vector<int>& end);

// The largest picture, 4:3 as the monitor shows it, that fits the terminal, centred.
CellGrid lay_out_cells(TerminalSize size, CellStyle style);

// One cell: its two colour numbers and which sub-cells show the foreground, bit
// (2 * sub-row + sub-column). A cell of one colour has mask 0 and that colour as background.
struct Cell {
  std::uint8_t fore = 0;
  std::uint8_t back = 0;
  std::uint8_t mask = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The most common colour number among the counts; a tie goes to the lowest number.
std::uint8_t most_common_colour(const std::array<int, 4>& counts);

// The best two-colour cell for the sub-cells' colour numbers (`sub` of them, sub-cell order
// as the mask's bits): exact when they hold at most two colours; otherwise the pair of their
// colours, and each sub-cell's choice between them, that differ least from them shown in
// `colours` (the sum of squared differences), ties going to the pair of lowest numbers and
// to the background.
Cell approximate_cell(const std::array<std::uint8_t, 4>& sub_colours, int sub,
                      const std::array<Rgb, 4>& colours);

struct CellFrame {
  std::vector<Cell> cells;  // row by row
  std::array<Rgb, 4> colours{};
};

// The cells of the picture as the screen shows it now.
void sample_cells(const Screen& screen, const CellGrid& grid, CellFrame& frame);

// The character a cell shows, as UTF-8 (a space when the mask is 0).
const char* cell_character(CellStyle style, std::uint8_t mask);

// Appends to out what brings the terminal from `shown` to `wanted`, and makes `shown` equal
// to `wanted`. When `shown` does not match the grid or its colours differ, every cell is
// drawn.
void render_cell_changes(const CellFrame& wanted, CellFrame& shown, const CellGrid& grid,
                         ColourDepth depth, std::string& out);

}  // namespace pel
