// SPDX-License-Identifier: MIT
#include "picture_geometry.h"

#include <algorithm>
#include <cstring>

namespace pel {

// Whichever of width and height allows fewer whole units decides the scale. An area of 1920 x 1080
// gives min(6, 4) = 4, so the picture is 1280 x 960 at left 320, top 60. In an area of 300 x 600
// the scale is 0 and the picture has no size.
PixelPicture fit_pixel_picture(int area_width, int area_height) {
  PixelPicture picture;
  if (area_width <= 0 || area_height <= 0) return picture;
  picture.scale = std::min(area_width / picture_unit_width, area_height / picture_unit_height);
  picture.width = picture.scale * picture_unit_width;
  picture.height = picture.scale * picture_unit_height;
  // Halving rounds down, so an odd pixel left over goes to the right or bottom border.
  picture.left = (area_width - picture.width) / 2;
  picture.top = (area_height - picture.height) / 2;
  return picture;
}

// The scale must be above 0, since it is part of the divisor. At scale 1, rows y = 0 to 5 give 0,
// 1, 2, 2, 3, 4: six pixel rows show five pel rows, which makes the pels taller than wide. The
// last row, y = 239, gives 199, so the result stays inside the screen.
int screen_row_of(int y, int scale) {
  // (y + 1/2) * 200 / (240 * scale), in whole numbers.
  return (2 * y + 1) * screen_rows / (2 * picture_unit_height * scale);
}

void render_colour_numbers(const Screen& screen, int scale, std::vector<std::uint8_t>& numbers) {
  const int width = scale * picture_unit_width;
  const int height = scale * picture_unit_height;
  // Sized before any pointer is taken: out and drawn point into this buffer and would dangle if it
  // grew inside the loop.
  numbers.resize(static_cast<std::size_t>(width) * height);
  std::uint8_t* out = numbers.data();
  // No screen row is -1, so the first row is always drawn and the null pointer is never copied
  // from.
  int drawn_row = -1;
  const std::uint8_t* drawn = nullptr;
  for (int y = 0; y < height; ++y, out += width) {
    const int row = screen_row_of(y, scale);
    // Screen rows never go down as y grows, so rows that repeat are adjacent and comparing with
    // the last drawn one is enough.
    if (row == drawn_row) {
      std::memcpy(out, drawn, static_cast<std::size_t>(width));
      continue;
    }
    const std::uint8_t* pels = &screen.pels[static_cast<std::size_t>(row) * screen_columns];
    for (int x = 0; x < screen_columns; ++x) std::memset(out + x * scale, pels[x], scale);
    drawn_row = row;
    drawn = out;
  }
}

namespace {

// The picture at the scale in the screen's colours, its top left pixel at `origin` of an
// image `stride` pixels wide. Rows that show the same pel row are copies of the first.
void draw_picture(const Screen& screen, int scale, std::uint8_t* origin, int stride) {
  const std::array<Rgb, 4> colours = shown_colours(screen);
  const int width = scale * picture_unit_width;
  const int height = scale * picture_unit_height;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  const std::size_t stride_bytes = static_cast<std::size_t>(stride) * 3;
  int drawn_row = -1;
  const std::uint8_t* drawn = nullptr;
  std::uint8_t* out = origin;
  // Steps by the image's row but writes only the picture's, so in render_area the border to the
  // left and right keeps its colour.
  for (int y = 0; y < height; ++y, out += stride_bytes) {
    const int row = screen_row_of(y, scale);
    if (row == drawn_row) {
      std::memcpy(out, drawn, row_bytes);
      continue;
    }
    const std::uint8_t* pels = &screen.pels[static_cast<std::size_t>(row) * screen_columns];
    std::uint8_t* p = out;
    for (int x = 0; x < screen_columns; ++x) {
      // The mask keeps the index within the four colours whatever else the byte holds.
      const Rgb c = colours[pels[x] & 0x03];
      for (int k = 0; k < scale; ++k, p += 3) {
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
      }
    }
    drawn_row = row;
    drawn = out;
  }
}

}  // namespace

void render_picture(const Screen& screen, int scale, RgbImage& image) {
  image.width = scale * picture_unit_width;
  image.height = scale * picture_unit_height;
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  // At scale 0 the image is empty and there is nothing to draw.
  if (scale > 0) draw_picture(screen, scale, image.pixels.data(), image.width);
}

void render_pels(const Screen& screen, RgbImage& image) {
  const std::array<Rgb, 4> colours = shown_colours(screen);
  image.width = screen_columns;
  image.height = screen_rows;
  image.pixels.resize(screen.pels.size() * 3);
  std::uint8_t* p = image.pixels.data();
  for (const std::uint8_t pel : screen.pels) {
    const Rgb c = colours[pel & 0x03];
    *p++ = c.red;
    *p++ = c.green;
    *p++ = c.blue;
  }
}

void render_area(const Screen& screen, const PixelPicture& picture, int area_width, int area_height,
                 RgbImage& image) {
  image.width = std::max(area_width, 0);
  image.height = std::max(area_height, 0);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  const Rgb border = shown_colours(screen)[0];
  // The border colour goes over the whole area first and the picture on top, so the image is
  // complete even when the picture is left out below.
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    image.pixels[i] = border.red;
    image.pixels[i + 1] = border.green;
    image.pixels[i + 2] = border.blue;
  }
  // draw_picture checks no bounds, so a picture that was fitted to a larger area must stop here.
  // One at left 320 and 1280 wide does not fit an area 800 wide, which then shows only the border.
  if (picture.scale <= 0 || picture.left < 0 || picture.top < 0 ||
      picture.left + picture.width > image.width || picture.top + picture.height > image.height) {
    return;
  }
  std::uint8_t* origin = image.pixels.data() +
                         (static_cast<std::size_t>(picture.top) * image.width + picture.left) * 3;
  draw_picture(screen, picture.scale, origin, image.width);
}

CellPlacement place_in_cells(int left, int top, int cell_width, int cell_height) {
  CellPlacement placement;
  // Without a known cell size there is nothing to divide by, and the placement stays at cell 0, 0
  // with no offset.
  if (cell_width <= 0 || cell_height <= 0) return placement;
  // With cells of 9 x 16 pixels, a picture at (320, 60) starts in column 35, row 3, at offset 5,
  // 12 inside that cell.
  placement.column = left / cell_width;
  placement.row = top / cell_height;
  placement.x_offset = left % cell_width;
  placement.y_offset = top % cell_height;
  return placement;
}

}  // namespace pel
