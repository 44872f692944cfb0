// SPDX-License-Identifier: MIT
// The size of one character cell in pixels, which both the pixel pictures and the shape of
// the character picture depend on. Taken from the first source that gives one within bounds
// (a cell of at most a few hundred pixels, a text area of at most what a screen holds): the
// kernel's pixel fields, the cell size the terminal answered, the text area it answered
// shared out over the cells. Unknown when none does.
#pragma once

#include "terminal_probe.h"
#include "terminal_size.h"

namespace pel {

struct CellSize {
  int width = 0;  // pixels; 0 x 0 when unknown
  int height = 0;
  bool known() const { return width > 0 && height > 0; }
};

CellSize cell_size_of(const TerminalSize& size, const ProbeAnswers& answers);

// The size with pixel fields that hold whole cells of `cell`, or none when it is unknown.
TerminalSize with_cell_pixels(TerminalSize size, CellSize cell);

}  // namespace pel
