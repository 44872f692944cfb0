/*
 * Fits the picture to the terminal, averages its pels into half cells and builds the text that
 * updates the changed cells. The layout comes first and serves both later steps: sampling fills a
 * vector of width times height colours, and rendering reads that vector two rows at a time. The
 * caller keeps the half cells last drawn between frames, and rendering compares against them.
 * Nothing is sent from here; the text is only appended to a string.
 */
#include "terminal_picture.h"

#include <algorithm>
#include <cmath>

#include "cell_picture.h"

namespace pel {
namespace {

constexpr double picture_aspect = 4.0 / 3.0;  // width over height, as the monitor shows it

// Growing, more half cells per pel show nothing new; past four each way they only cost time
// and memory, and a terminal may claim up to 65535 x 65535 cells.
constexpr int max_half_rows = 4 * screen_rows;

void append_number(std::string& out, int value) { out += std::to_string(value); }

// One colour as the terminal is told it, to see whether it changed.
int colour_code(Rgb colour, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::basic_8:
      return nearest_basic_colour(colour);
    case ColourDepth::indexed_256:
      return nearest_indexed_colour(colour);
    case ColourDepth::direct_24bit:
      break;
  }
  // Packs the colour whole, so red 1, green 2, blue 3 gives 0x010203. Codes compare only within
  // one depth.
  return (colour.red << 16) | (colour.green << 8) | colour.blue;
}

}  // namespace

CellLayout lay_out_picture(TerminalSize size) {
  const int columns = std::max(size.columns, 1);
  const int rows = std::max(size.rows, 1);
  // A half cell's height over its width: 1 for the usual cells twice as tall as wide.
  double half_cell_shape = 1.0;
  if (size.x_pixels > 0 && size.y_pixels > 0) {
    // Pixel height of a cell over twice its pixel width: cells of 10 by 20 pixels give 20 / (2 *
    // 10) = 1.
    half_cell_shape = (static_cast<double>(size.y_pixels) / rows) /
                      (2.0 * static_cast<double>(size.x_pixels) / columns);
    // Keeps an implausible pixel size from stretching the picture into a sliver.
    half_cell_shape = std::clamp(half_cell_shape, 0.25, 4.0);
  }
  const double cells_per_half_row = picture_aspect * half_cell_shape;

  // The tightest limit wins. With usual cells, 77 columns by 40 rows give min(80, 57, 800) = 57,
  // made even as 56, and then a width of 75.
  int height = std::min({2 * rows, static_cast<int>(columns / cells_per_half_row), max_half_rows});
  height = std::max(2, height - height % 2);
  // The least height of 2 can ask for more cells than a narrow terminal has: a single column would
  // get 3 without the clamp.
  const int width =
      std::clamp(static_cast<int>(std::lround(height * cells_per_half_row)), 1, columns);

  CellLayout layout;
  layout.width = width;
  layout.height = height;
  layout.left = (columns - width) / 2;
  layout.top = std::max(0, (rows - height / 2) / 2);
  split_pels(screen_columns, width, layout.first_column, layout.end_column);
  split_pels(screen_rows, height, layout.first_row, layout.end_row);
  return layout;
}

void sample_picture(const Screen& screen, const CellLayout& layout, std::vector<Rgb>& half_cells) {
  const std::array<Rgb, 4> colours = shown_colours(screen);
  half_cells.resize(static_cast<std::size_t>(layout.width) * layout.height);
  std::size_t at = 0;
  for (int j = 0; j < layout.height; ++j) {
    const int row_from = layout.first_row[static_cast<std::size_t>(j)];
    const int row_to = layout.end_row[static_cast<std::size_t>(j)];
    for (int i = 0; i < layout.width; ++i) {
      const int column_from = layout.first_column[static_cast<std::size_t>(i)];
      const int column_to = layout.end_column[static_cast<std::size_t>(i)];
      int count[4] = {};
      for (int y = row_from; y < row_to; ++y) {
        for (int x = column_from; x < column_to; ++x) ++count[pel_at(screen, x, y)];
      }
      // Every half cell must cover at least one pel, even when the picture grows, or the divisions
      // below would be by zero.
      const int total = (row_to - row_from) * (column_to - column_from);
      int red = 0, green = 0, blue = 0;
      for (int n = 0; n < 4; ++n) {
        red += count[n] * colours[n].red;
        green += count[n] * colours[n].green;
        blue += count[n] * colours[n].blue;
      }
      // Adding half the total rounds to nearest: one pel at 255 and one at 0 give (255 + 1) / 2 =
      // 128.
      half_cells[at++] = {static_cast<std::uint8_t>((red + total / 2) / total),
                          static_cast<std::uint8_t>((green + total / 2) / total),
                          static_cast<std::uint8_t>((blue + total / 2) / total)};
    }
  }
}

void render_changes(const std::vector<Rgb>& wanted, std::vector<Rgb>& shown,
                    const CellLayout& layout, ColourDepth depth, std::string& out) {
  // An empty `shown`, as before the first frame, forces a full draw and is never indexed.
  const bool everything = shown.size() != wanted.size();
  const std::size_t width = static_cast<std::size_t>(layout.width);
  // Forgotten between calls, so the first cell drawn sets its position and both colours again.
  int foreground = -1, background = -1;  // what the terminal was last told
  int cursor_row = -1, cursor_column = -1;
  for (int r = 0; r < layout.height / 2; ++r) {
    const std::size_t upper = static_cast<std::size_t>(2 * r) * width;
    const std::size_t lower = upper + width;
    for (std::size_t c = 0; c < width; ++c) {
      if (!everything && shown[upper + c] == wanted[upper + c] &&
          shown[lower + c] == wanted[lower + c]) {
        continue;
      }
      const int row = layout.top + r;
      const int column = layout.left + static_cast<int>(c);
      // Printing a cell moves the cursor one column right, so a run of changed cells needs one
      // move only. Terminal positions count from 1.
      if (row != cursor_row || column != cursor_column) {
        out += "\x1b[";
        append_number(out, row + 1);
        out += ';';
        append_number(out, column + 1);
        out += 'H';
      }
      const int fg = colour_code(wanted[upper + c], depth);
      const int bg = colour_code(wanted[lower + c], depth);
      if (fg != foreground) {
        append_colour(out, ColourLayer::foreground, wanted[upper + c], depth);
        foreground = fg;
      }
      if (bg != background) {
        append_colour(out, ColourLayer::background, wanted[lower + c], depth);
        background = bg;
      }
      out += "\xE2\x96\x80";  // U+2580 upper half block
      cursor_row = row;
      cursor_column = column + 1;
    }
  }
  shown = wanted;
}

}  // namespace pel
