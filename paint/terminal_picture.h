// The screen as character cells: two pels to a cell (the upper half block, its foreground
// the upper pel and its background the lower), scaled to fit the terminal with the picture
// 4:3 as on a CGA monitor, pels averaged where the picture must shrink. Turns a frame into
// the escape sequences for just the cells that changed since the last one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen.h"
#include "terminal_colours.h"
#include "terminal_size.h"

namespace pel {

// Where the picture sits, in cells, and which pels each half cell covers.
struct CellLayout {
  int left = 0;                               // first cell column of the picture, from 0
  int top = 0;                                // first cell row
  int width = 0;                              // cells across
  int height = 0;                             // half cells down, always even: two to a cell row
  std::vector<int> first_column, end_column;  // per cell column: the pels [first, end)
  std::vector<int> first_row, end_row;        // per half cell row
};

CellLayout lay_out_picture(TerminalSize size);

// The colour of every half cell, row by row: the average of the colours its pels show.
void sample_picture(const Screen& screen, const CellLayout& layout, std::vector<Rgb>& half_cells);

// Appends to out what brings the terminal from the half cells `shown` to `wanted`, and makes
// `shown` equal to `wanted`. When `shown` does not match the layout, every cell is drawn.
void render_changes(const std::vector<Rgb>& wanted, std::vector<Rgb>& shown,
                    const CellLayout& layout, ColourDepth depth, std::string& out);

}  // namespace pel
