// SPDX-License-Identifier: MIT
// The viewer's steps: read an image file's size, draw its pels one record at a time on the
// graphics screen, then show the picture in both palettes, one key each. Everything goes
// through the video services, so the same steps drive a window, a terminal or memory only.
#pragma once

#include <cstdint>
#include <optional>

#include "record_file.h"
#include "video.h"

namespace pel {

struct ImageSize {
  std::int16_t xdots = 0;  // pels per line
  std::int16_t ydots = 0;  // lines
};

// Records 1 and 2 of the image file; nothing when either lies outside the 16-bit range.
std::optional<ImageSize> read_image_size(RecordReader& image);

// Sets up the graphics screen, puts the four sample dots on it, then draws the picture row
// by row, each pel written before the next record is read.
void draw_image(RecordReader& image, Video& video, ImageSize size);

// Waits for a key with palette 0, then for a key with palette 1, then returns to text.
void show_in_both_palettes(Video& video);

}  // namespace pel
