// SPDX-License-Identifier: MIT
#include "cell_size.h"

#include <cstdint>

namespace pel {
namespace {

// A cell within bounds that fills a text area within bounds, in 64 bits: a terminal may
// claim 65535 cells a row.
bool believable(const TerminalSize& size, CellSize cell) {
  return cell.known() && cell.width <= max_cell_pixels && cell.height <= max_cell_pixels &&
         std::int64_t{size.columns} * cell.width <= max_area_pixels &&
         std::int64_t{size.rows} * cell.height <= max_area_pixels;
}

// The text area's pixels shared out over its cells; unknown when either is out of bounds.
CellSize from_area(const TerminalSize& size, int width, int height) {
  if (width <= 0 || height <= 0 || width > max_area_pixels || height > max_area_pixels ||
      size.columns <= 0 || size.rows <= 0) {
    return {};
  }
  return {width / size.columns, height / size.rows};
}

}  // namespace

CellSize cell_size_of(const TerminalSize& size, const ProbeAnswers& answers) {
  const CellSize candidates[] = {
      from_area(size, size.x_pixels, size.y_pixels),
      {answers.cell_width, answers.cell_height},
      from_area(size, answers.area_width, answers.area_height),
  };
  for (const CellSize& cell : candidates) {
    if (believable(size, cell)) return cell;
  }
  return {};
}

TerminalSize with_cell_pixels(TerminalSize size, CellSize cell) {
  size.x_pixels = cell.known() ? size.columns * cell.width : 0;
  size.y_pixels = cell.known() ? size.rows * cell.height : 0;
  return size;
}

}  // namespace pel
