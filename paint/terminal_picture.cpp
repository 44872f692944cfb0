#include "terminal_picture.h"

#include <algorithm>
#include <cmath>

namespace pel {
namespace {

constexpr double picture_aspect = 4.0 / 3.0;  // width over height, as the monitor shows it

// Growing, more half cells per pel show nothing new; past four each way they only cost time
// and memory, and a terminal may claim up to 65535 x 65535 cells.
constexpr int max_half_rows = 4 * screen_rows;

// Splits `pels` source pels over `cells` cells. Shrinking, each cell averages the pels that
// fall in it; growing, each cell takes the pel under its centre.
void split(int pels, int cells, std::vector<int>& first, std::vector<int>& end) {
  first.resize(static_cast<std::size_t>(cells));
  end.resize(static_cast<std::size_t>(cells));
  for (int i = 0; i < cells; ++i) {
    int from = i * pels / cells;
    int to = (i + 1) * pels / cells;
    if (to <= from) {
      from = (2 * i + 1) * pels / (2 * cells);
      to = from + 1;
    }
    first[static_cast<std::size_t>(i)] = from;
    end[static_cast<std::size_t>(i)] = to;
  }
}

void append_number(std::string& out, int value) { out += std::to_string(value); }

// One colour as the terminal is told it: a 24-bit value, or an index of the 256 colours.
int colour_code(Rgb colour, ColourDepth depth) {
  if (depth == ColourDepth::direct_24bit) {
    return (colour.red << 16) | (colour.green << 8) | colour.blue;
  }
  return nearest_indexed_colour(colour);
}

void append_colour(std::string& out, int layer, int code, ColourDepth depth) {
  out += "\x1b[";
  append_number(out, layer);
  if (depth == ColourDepth::direct_24bit) {
    out += ";2;";
    append_number(out, (code >> 16) & 0xFF);
    out += ';';
    append_number(out, (code >> 8) & 0xFF);
    out += ';';
    append_number(out, code & 0xFF);
  } else {
    out += ";5;";
    append_number(out, code);
  }
  out += 'm';
}

int square(int v) { return v * v; }

}  // namespace

CellLayout lay_out_picture(TerminalSize size) {
  const int columns = std::max(size.columns, 1);
  const int rows = std::max(size.rows, 1);
  // A half cell's height over its width: 1 for the usual cells twice as tall as wide.
  double half_cell_shape = 1.0;
  if (size.x_pixels > 0 && size.y_pixels > 0) {
    half_cell_shape = (static_cast<double>(size.y_pixels) / rows) /
                      (2.0 * static_cast<double>(size.x_pixels) / columns);
    half_cell_shape = std::clamp(half_cell_shape, 0.25, 4.0);
  }
  const double cells_per_half_row = picture_aspect * half_cell_shape;

  int height = std::min({2 * rows, static_cast<int>(columns / cells_per_half_row), max_half_rows});
  height = std::max(2, height - height % 2);
  const int width =
      std::clamp(static_cast<int>(std::lround(height * cells_per_half_row)), 1, columns);

  CellLayout layout;
  layout.width = width;
  layout.height = height;
  layout.left = (columns - width) / 2;
  layout.top = std::max(0, (rows - height / 2) / 2);
  split(screen_columns, width, layout.first_column, layout.end_column);
  split(screen_rows, height, layout.first_row, layout.end_row);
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
      const int total = (row_to - row_from) * (column_to - column_from);
      int red = 0, green = 0, blue = 0;
      for (int n = 0; n < 4; ++n) {
        red += count[n] * colours[n].red;
        green += count[n] * colours[n].green;
        blue += count[n] * colours[n].blue;
      }
      half_cells[at++] = {static_cast<std::uint8_t>((red + total / 2) / total),
                          static_cast<std::uint8_t>((green + total / 2) / total),
                          static_cast<std::uint8_t>((blue + total / 2) / total)};
    }
  }
}

std::uint8_t nearest_indexed_colour(Rgb colour) {
  // The cube's six levels per channel; squared distance is a sum over the channels, so the
  // nearest cube colour is the nearest level taken channel by channel.
  static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
  const auto level_index = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  const int r = level_index(colour.red), g = level_index(colour.green),
            b = level_index(colour.blue);
  const int cube_distance = square(levels[r] - colour.red) + square(levels[g] - colour.green) +
                            square(levels[b] - colour.blue);

  // The grey ramp: 24 levels, 8 + 10 k; the nearest is the level nearest the mean of the
  // channels, k = round((sum / 3 - 8) / 10) = round((sum - 24) / 30).
  const int sum = colour.red + colour.green + colour.blue;
  const int k = sum < 24 ? 0 : std::min((sum - 24 + 15) / 30, 23);
  const int grey = 8 + 10 * k;
  const int grey_distance =
      square(grey - colour.red) + square(grey - colour.green) + square(grey - colour.blue);

  if (grey_distance < cube_distance) return static_cast<std::uint8_t>(232 + k);
  return static_cast<std::uint8_t>(16 + 36 * r + 6 * g + b);
}

void render_changes(const std::vector<Rgb>& wanted, std::vector<Rgb>& shown,
                    const CellLayout& layout, ColourDepth depth, std::string& out) {
  const bool everything = shown.size() != wanted.size();
  const std::size_t width = static_cast<std::size_t>(layout.width);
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
      if (row != cursor_row || column != cursor_column) {
        out += "\x1b[";
        append_number(out, row + 1);
        out += ';';
        append_number(out, column + 1);
        out += 'H';
      }
      const int fg = colour_code(wanted[upper + c], depth);
      const int bg = colour_code(wanted[lower + c], depth);
      if (fg != foreground) append_colour(out, 38, foreground = fg, depth);
      if (bg != background) append_colour(out, 48, background = bg, depth);
      out += "\xE2\x96\x80";  // U+2580 upper half block
      cursor_row = row;
      cursor_column = column + 1;
    }
  }
  shown = wanted;
}

}  // namespace pel
