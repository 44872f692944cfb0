// SPDX-License-Identifier: MIT
// The screen as real pixels for terminals that show images: the picture scaled by a whole
// number with the window's rule (320 x 240 pixels for the 320 x 200 pels, so each pel stands
// 1.2 times as tall as wide), as large as the terminal's text area allows and centred in it.
#pragma once

#include <cstdint>
#include <vector>

#include "screen.h"

namespace pel {

inline constexpr int picture_unit_width = 320;   // the picture at scale 1, as the
inline constexpr int picture_unit_height = 240;  // monitor shows it

// 24-bit pixels, row by row from the top, three bytes (red, green, blue) each.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// The picture's size and place in an area of pixels. Scale 0: not even 320 x 240 fits.
struct PixelPicture {
  int scale = 0;
  int left = 0;  // pixels from the area's left edge
  int top = 0;
  int width = 0;   // scale * 320
  int height = 0;  // scale * 240
};

// The largest whole multiple of 320 x 240 that fits in the area, centred.
PixelPicture fit_pixel_picture(int area_width, int area_height);

// The screen row that picture row y (0 to 240 * scale - 1) shows: the pel row under the
// pixel row's centre.
int screen_row_of(int y, int scale);

// The colour numbers of the picture at the scale, one byte a pixel.
void render_colour_numbers(const Screen& screen, int scale, std::vector<std::uint8_t>& numbers);

// The picture at the scale in the colours the screen shows now.
void render_picture(const Screen& screen, int scale, RgbImage& image);

// The screen one pixel a pel, 320 x 200, in the colours it shows now: a screenshot.
void render_pels(const Screen& screen, RgbImage& image);

// The whole area: the picture in its place, the background colour around it as on the
// monitor's border.
void render_area(const Screen& screen, const PixelPicture& picture, int area_width, int area_height,
                 RgbImage& image);

// Where a picture placed at pixel (left, top) of the text area starts in cells: the cell
// (from 0) and the offset in pixels inside it.
struct CellPlacement {
  int column = 0;
  int row = 0;
  int x_offset = 0;
  int y_offset = 0;
};
CellPlacement place_in_cells(int left, int top, int cell_width, int cell_height);

}  // namespace pel
