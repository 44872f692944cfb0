// SPDX-License-Identifier: MIT
// The picture of an image file as a PNG file, written as it is read: stripes of rows are
// packed (and reduced) and compressed on every core, and written in order, so only the
// stripes on their way are ever held.
#pragma once

#include <cstddef>

#include "pel_reader.h"
#include "task_pool.h"

namespace pel {

struct PngPicture {
  int xdots = 0;  // the picture's size, 1 to 32767 each
  int ydots = 0;
  int palette = 0;
  int width = 0;  // of a reduced picture; 0 (or xdots and more): the whole picture
  int level = 6;  // zlib's compression level
  std::size_t stripe_pels = std::size_t{1} << 19;  // picture pels a stripe gathers, at least
  std::size_t stripes_ahead = 16;                  // stripes compressed but not yet written
};

struct PngWritten {
  bool read_failed = false;  // the image file could not be read (the reader's error())
  int write_error = 0;       // errno of a failed write, or 0
};

// Reads the pels that follow the size from `pels` and writes the PNG file to fd.
PngWritten write_png_picture(const PngPicture& picture, PelReader& pels, TaskPool& pool, int fd);

}  // namespace pel
