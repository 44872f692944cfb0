// SPDX-License-Identifier: MIT
#include "viewer.h"

#include <algorithm>

namespace pel {
namespace {

constexpr std::uint8_t black = 0;

// Colour values 0 to 3, each at column and row 5, 7, 9 and 11.
constexpr int sample_dot_count = 4;

// Once the data has ended every further record reads as 0, so the pels still to come are
// colour 0 writes: only those that land on the screen need doing, without any reading.
void finish_with_colour_zero(Video& video, ImageSize size, int from_column, int from_row) {
  const int columns = std::min<int>(size.xdots, screen_columns);
  const int rows = std::min<int>(size.ydots, screen_rows);
  for (int row = from_row; row < rows; ++row) {
    for (int column = row == from_row ? from_column : 0; column < columns; ++column) {
      video_write_pixel(video, 0, column, row);
    }
  }
}

}  // namespace

std::optional<ImageSize> read_image_size(RecordReader& image) {
  const std::int64_t xdots = image.next_record().value;
  const std::int64_t ydots = image.next_record().value;
  if (!fits_int16(xdots) || !fits_int16(ydots)) return std::nullopt;
  return ImageSize{static_cast<std::int16_t>(xdots), static_cast<std::int16_t>(ydots)};
}

void draw_image(RecordReader& image, Video& video, ImageSize size) {
  video_set_mode(video, VideoMode::graphics_320x200);
  video_set_background(video, black);
  video_select_palette(video, 0);

  for (int k = 0; k < sample_dot_count; ++k) {
    const int place = 5 + 2 * k;
    video_write_pixel(video, static_cast<std::uint8_t>(k), place, place);
  }

  // Only the pels of the top left 320 x 200 can show. The records after the last row that
  // lands on the screen are never read; within a row, those beyond its last column are
  // passed over, still counted as records.
  const int rows = std::min<int>(size.ydots, screen_rows);
  const int columns = std::min<int>(size.xdots, screen_columns);
  const std::uint64_t off_screen = size.xdots > screen_columns ? size.xdots - screen_columns : 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      if (image.ended()) {
        finish_with_colour_zero(video, size, column, row);
        return;
      }
      video_write_pixel(video, image.next_record().low_byte, column, row);
    }
    if (row + 1 < rows) image.skip_records(off_screen);
  }
}

void show_in_both_palettes(Video& video) {
  video_wait_key(video);
  video_select_palette(video, 1);
  video_wait_key(video);
  video_set_mode(video, VideoMode::text_80x25);
}

}  // namespace pel
