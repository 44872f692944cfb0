// SPDX-License-Identifier: MIT
#include "cell_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pel {
namespace {

constexpr double picture_aspect = 4.0 / 3.0;  // width over height, as the monitor shows it

// Past four sub-cells a pel each way nothing new shows; a terminal may claim 65535 cells.
constexpr int max_sub_rows = 4 * screen_rows;

int square(int v) { return v * v; }

// At most 3 * 255 * 255 = 195075, so the sum over four sub-cells in approximate_cell fits an int
// easily.
int distance(Rgb a, Rgb b) {
  return square(a.red - b.red) + square(a.green - b.green) + square(a.blue - b.blue);
}

}  // namespace

// Each part ends where the next begins, so when shrinking no pel is skipped or counted twice: 200
// pels over 48 parts gives [0, 4), [4, 8) and so on, with some parts of 5.
void split_pels(int pels, int cells, std::vector<int>& first, std::vector<int>& end) {
  first.resize(static_cast<std::size_t>(cells));
  end.resize(static_cast<std::size_t>(cells));
  for (int i = 0; i < cells; ++i) {
    int from = i * pels / cells;
    int to = (i + 1) * pels / cells;
    // With more parts than pels the rounded range can be empty. For 200 pels over 400 parts, part
    // 2 gets [1, 1), and its centre gives 5 * 200 / 800 = 1, so [1, 2). Every part therefore holds
    // at least one pel, which sample_cells relies on.
    if (to <= from) {
      from = (2 * i + 1) * pels / (2 * cells);
      to = from + 1;
    }
    first[static_cast<std::size_t>(i)] = from;
    end[static_cast<std::size_t>(i)] = to;
  }
}

CellStyle cell_style_for(bool utf8, const char* term) {
  if (!utf8) return CellStyle::spaces;
  // Matches "linux" itself and names that continue it with a hyphen, but not other names that
  // merely begin with those letters.
  if (term != nullptr && (std::strcmp(term, "linux") == 0 || std::strncmp(term, "linux-", 6) == 0))
    return CellStyle::half_blocks;
  return CellStyle::quadrants;
}

// The height is chosen first and the width follows from it. A terminal of 80 x 24 that gives no
// pixel size has 2.67 columns to a row, so the picture is 24 cells high and 64 wide, at left 8,
// top 0.
CellGrid lay_out_cells(TerminalSize size, CellStyle style) {
  CellGrid grid;
  grid.style = style;
  grid.sub_columns = style == CellStyle::quadrants ? 2 : 1;
  grid.sub_rows = style == CellStyle::spaces ? 1 : 2;
  // An unknown size of 0 counts as one cell, which keeps the divisions below defined.
  const int columns = std::max(size.columns, 1);
  const int rows = std::max(size.rows, 1);
  // A cell's height over its width: 2 when the terminal does not say.
  double cell_shape = 2.0;
  if (size.x_pixels > 0 && size.y_pixels > 0) {
    cell_shape = (static_cast<double>(size.y_pixels) / rows) /
                 (static_cast<double>(size.x_pixels) / columns);
    // The clamp keeps an implausible pixel size from stretching the picture: columns_per_row stays
    // between about 0.67 and 10.67.
    cell_shape = std::clamp(cell_shape, 0.5, 8.0);
  }
  const double columns_per_row = picture_aspect * cell_shape;

  // The smallest of three limits: the rows there are, the rows whose width still fits the columns,
  // and the sub-row cap. A very narrow terminal makes the second 0, hence the outer max.
  const int height = std::max(1, std::min({rows, static_cast<int>(columns / columns_per_row),
                                           max_sub_rows / grid.sub_rows}));
  grid.height = height;
  // The upper bound matters when the height was raised to 1: two columns would otherwise get a
  // width of 3.
  grid.width = std::clamp(static_cast<int>(std::lround(height * columns_per_row)), 1, columns);
  grid.left = (columns - grid.width) / 2;
  grid.top = (rows - grid.height) / 2;
  split_pels(screen_columns, grid.width * grid.sub_columns, grid.first_column, grid.end_column);
  split_pels(screen_rows, grid.height * grid.sub_rows, grid.first_row, grid.end_row);
  return grid;
}

std::uint8_t most_common_colour(const std::array<int, 4>& counts) {
  std::uint8_t best = 0;
  for (std::uint8_t n = 1; n < 4; ++n) {
    // Strictly greater, so a tie keeps the lower number.
    if (counts[n] > counts[best]) best = n;
  }
  return best;
}

Cell approximate_cell(const std::array<std::uint8_t, 4>& sub_colours, int sub,
                      const std::array<Rgb, 4>& colours) {
  bool present[4] = {};
  for (int i = 0; i < sub; ++i) present[sub_colours[i] & 0x03] = true;
  int distinct = 0;
  for (const bool p : present) distinct += p ? 1 : 0;

  std::uint8_t back = 0, fore = 0;
  if (distinct <= 2) {
    // The lower number as background, the higher (if any) as foreground.
    int found = 0;
    for (std::uint8_t n = 0; n < 4; ++n) {
      if (!present[n]) continue;
      if (found++ == 0)
        back = fore = n;
      else
        fore = n;
    }
  } else {
    // -1 marks that no pair has been costed yet. Three colours give three pairs to try and four
    // give six.
    int best_cost = -1;
    for (std::uint8_t a = 0; a < 4; ++a) {
      for (std::uint8_t b = static_cast<std::uint8_t>(a + 1); b < 4; ++b) {
        if (!present[a] || !present[b]) continue;
        int cost = 0;
        for (int i = 0; i < sub; ++i) {
          const Rgb c = colours[sub_colours[i] & 0x03];
          cost += std::min(distance(c, colours[a]), distance(c, colours[b]));
        }
        // Pairs come in ascending order, so replacing only on a lower cost leaves a tie with the
        // lowest numbers.
        if (best_cost < 0 || cost < best_cost) {
          best_cost = cost;
          back = a;
          fore = b;
        }
      }
    }
  }
  Cell cell{fore, back, 0};
  for (int i = 0; i < sub; ++i) {
    const std::uint8_t n = sub_colours[i] & 0x03;
    // The number is tested before the distance because two numbers can show the same colour. With
    // background 4 and palette 0, numbers 0 and 2 are both red and their distances tie, yet a
    // sub-cell holding the foreground number must still set its bit.
    const bool shows_fore = n != back && (n == fore || distance(colours[n], colours[fore]) <
                                                           distance(colours[n], colours[back]));
    if (shows_fore) cell.mask = static_cast<std::uint8_t>(cell.mask | 1u << i);
  }
  if (cell.mask == 0) cell.fore = cell.back;
  return cell;
}

void sample_cells(const Screen& screen, const CellGrid& grid, CellFrame& frame) {
  frame.colours = shown_colours(screen);
  frame.cells.resize(static_cast<std::size_t>(grid.width) * grid.height);
  const int sub = grid.sub_columns * grid.sub_rows;
  std::size_t at = 0;
  for (int cy = 0; cy < grid.height; ++cy) {
    for (int cx = 0; cx < grid.width; ++cx) {
      std::array<std::uint8_t, 4> sub_colours{};
      for (int sy = 0; sy < grid.sub_rows; ++sy) {
        // The grid's ranges are indexed by sub-cell across the whole picture, not within one cell.
        const std::size_t j = static_cast<std::size_t>(cy * grid.sub_rows + sy);
        for (int sx = 0; sx < grid.sub_columns; ++sx) {
          const std::size_t i = static_cast<std::size_t>(cx * grid.sub_columns + sx);
          std::array<int, 4> counts{};
          for (int y = grid.first_row[j]; y < grid.end_row[j]; ++y) {
            for (int x = grid.first_column[i]; x < grid.end_column[i]; ++x) {
              ++counts[pel_at(screen, x, y) & 0x03];
            }
          }
          // The mask's bit order: 2 * sub-row + sub-column, whatever the style.
          sub_colours[static_cast<std::size_t>(sy * grid.sub_columns + sx)] =
              most_common_colour(counts);
        }
      }
      Cell cell = approximate_cell(sub_colours, sub, frame.colours);
      // approximate_cell numbers a half-block cell's bits 0 and 1. A mask of 3 becomes 5, the form
      // in which cell_character tests for upper and lower half.
      if (grid.sub_columns == 1) {
        // Spread one column's bits to the mask's places for the left sub-column: 0 and 2.
        cell.mask = static_cast<std::uint8_t>((cell.mask & 1u) | (cell.mask & 2u) << 1);
      }
      frame.cells[at++] = cell;
    }
  }
}

const char* cell_character(CellStyle style, std::uint8_t mask) {
  // Bit 0 upper left, 1 upper right, 2 lower left, 3 lower right.
  static constexpr const char* quadrants[16] = {
      " ",
      "\u2598",  // upper left
      "\u259D",  // upper right
      "\u2580",  // upper half
      "\u2596",  // lower left
      "\u258C",  // left half
      "\u259E",  // upper right and lower left
      "\u259B",  // all but lower right
      "\u2597",  // lower right
      "\u259A",  // upper left and lower right
      "\u2590",  // right half
      "\u259C",  // all but lower left
      "\u2584",  // lower half
      "\u2599",  // all but upper right
      "\u259F",  // all but upper left
      "\u2588",  // full block
  };
  switch (style) {
    case CellStyle::quadrants:
      return quadrants[mask & 0x0F];
    case CellStyle::half_blocks:
      // Each left bit widens to its whole half: 0x01 becomes 0x03, 0x04 becomes 0x0C, and both
      // give the full block.
      return quadrants[mask & 0x05 ? (mask & 0x01 ? 0x03 : 0) | (mask & 0x04 ? 0x0C : 0) : 0];
    case CellStyle::spaces:
      break;
  }
  return " ";
}

// Works from `shown` as the record of what the terminal displays. `wanted` must hold grid.width *
// grid.height cells, as sample_cells leaves it.
void render_cell_changes(const CellFrame& wanted, CellFrame& shown, const CellGrid& grid,
                         ColourDepth depth, std::string& out) {
  // Cells hold colour numbers, not colours, so after a palette change they can compare equal and
  // still look different.
  const bool everything =
      shown.cells.size() != wanted.cells.size() || shown.colours != wanted.colours;
  // Nothing is assumed about the terminal's state from earlier output, so the first cell drawn
  // sends its position and the colours it needs.
  int foreground = -1, background = -1;  // the colour numbers the terminal was last told
  int cursor_row = -1, cursor_column = -1;
  std::size_t at = 0;
  for (int r = 0; r < grid.height; ++r) {
    for (int c = 0; c < grid.width; ++c, ++at) {
      const Cell& cell = wanted.cells[at];
      if (!everything && shown.cells[at] == cell) continue;
      const int row = grid.top + r;
      const int column = grid.left + c;
      // A run of adjacent changed cells needs one move, since each character advances the cursor.
      // Terminal positions count from 1, so row 0, column 8 is sent as 1;9.
      if (row != cursor_row || column != cursor_column) {
        out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
      }
      // A space shows no foreground, so a change of it waits until a cell needs it.
      if (cell.mask != 0 && cell.fore != foreground) {
        append_colour(out, ColourLayer::foreground, wanted.colours[cell.fore], depth);
        foreground = cell.fore;
      }
      if (cell.back != background) {
        append_colour(out, ColourLayer::background, wanted.colours[cell.back], depth);
        background = cell.back;
      }
      out += cell_character(grid.style, cell.mask);
      // A new grid row never matches this position, so drawing does not depend on the terminal
      // wrapping lines.
      cursor_row = row;
      cursor_column = column + 1;
    }
  }
  shown = wanted;
}

}  // namespace pel
