// SPDX-License-Identifier: MIT
// The pixel picture: its scale and place in the text area, and the pixels it is drawn in.
#include "picture_geometry.h"

#include <gtest/gtest.h>

#include "picture_samples.h"

namespace pel {
namespace {

// These tests follow the picture from its place in the text area down to single pixels. A scale
// and position are fitted first, then pixel rows are mapped to pel rows, and the rendered images
// are compared with a pel lookup worked out separately. The last two tests cover the border around
// the picture and the split of a pixel position into cells and remainders.
TEST(PictureGeometry, LargestWholeMultipleCentred) {
  struct Case {
    int area_width, area_height;
    PixelPicture expected;
  };
  // The smaller of width / 320 and height / 240 is the scale, and half of what is left over,
  // rounded down, goes before the picture. For 2000 x 500 that is min(6, 2) = 2, so 640 x 480 at
  // left (2000 - 640) / 2 = 680 and top 10.
  const Case cases[] = {
      {320, 240, {1, 0, 0, 320, 240}},       {639, 479, {1, 159, 119, 320, 240}},
      {640, 384, {1, 160, 72, 320, 240}},    {960, 720, {3, 0, 0, 960, 720}},
      {1920, 1080, {4, 320, 60, 1280, 960}}, {2000, 500, {2, 680, 10, 640, 480}},
      {319, 1000, {0, 159, 500, 0, 0}},      {0, 0, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.area_width) + "x" + std::to_string(c.area_height));
    const PixelPicture p = fit_pixel_picture(c.area_width, c.area_height);
    EXPECT_EQ(p.scale, c.expected.scale);
    EXPECT_EQ(p.width, c.expected.width);
    EXPECT_EQ(p.height, c.expected.height);
    if (p.scale > 0) {
      EXPECT_EQ(p.left, c.expected.left);
      EXPECT_EQ(p.top, c.expected.top);
    }
  }
}

TEST(PictureGeometry, EveryPelRowShowsSixOrFiveFifthsOfTheScale) {
  for (int scale = 1; scale <= 5; ++scale) {
    std::vector<int> shown(screen_rows, 0);
    int last = 0;
    for (int y = 0; y < 240 * scale; ++y) {
      const int row = screen_row_of(y, scale);
      // Rows may repeat but never go back, and as last starts at 0 a negative row fails as well.
      ASSERT_GE(row, last);
      ASSERT_LT(row, screen_rows);
      ++shown[static_cast<std::size_t>(row)];
      last = row;
    }
    // At scale 1, 240 pixel rows cover 200 pel rows, so each shows once or twice; at scale 5 both
    // bounds are 6.
    for (int row = 0; row < screen_rows; ++row) {
      // 6 * scale / 5 pixel rows a pel row, give or take the one the rounding moves.
      EXPECT_GE(shown[static_cast<std::size_t>(row)], 6 * scale / 5) << scale << " " << row;
      EXPECT_LE(shown[static_cast<std::size_t>(row)], (6 * scale + 4) / 5) << scale << " " << row;
    }
  }
}

TEST(PictureGeometry, PicturePixelsArePelsByNearestNeighbour) {
  const Screen screen = test::sample_screen(0);
  for (int scale : {1, 2, 3}) {
    RgbImage image;
    render_picture(screen, scale, image);
    ASSERT_EQ(image.width, 320 * scale);
    ASSERT_EQ(image.height, 240 * scale);
    std::vector<std::uint8_t> numbers;
    render_colour_numbers(screen, scale, numbers);
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(image.width) * image.height);
    const auto colours = shown_colours(screen);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * image.width + x;
        const Rgb want = test::expected_pixel(screen, x, y, scale);
        const Rgb got{image.pixels[3 * i], image.pixels[3 * i + 1], image.pixels[3 * i + 2]};
        ASSERT_EQ(got, want) << scale << ": " << x << "," << y;
        // The colour numbers are a second way to the same picture: looked up in the shown colours,
        // they must agree with the RGB pixels.
        ASSERT_EQ(colours[numbers[i]], want) << scale << ": " << x << "," << y;
      }
    }
  }
}

TEST(PictureGeometry, AreaHasTheBorderColourAroundThePicture) {
  Screen screen = test::sample_screen(1);
  set_background(screen, 1);  // blue, to tell the border from black pels
  // The scale is 2, so 640 x 480 pixels sit at left 30 and top 10, with border on all four sides.
  const PixelPicture p = fit_pixel_picture(700, 500);
  RgbImage area, picture;
  render_area(screen, p, 700, 500, area);
  render_picture(screen, p.scale, picture);
  ASSERT_EQ(area.pixels.size(), 700u * 500u * 3u);
  // The border takes the colour shown for number 0, which is the background.
  const Rgb border = shown_colours(screen)[0];
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 700; ++x) {
      const std::uint8_t* a = &area.pixels[(static_cast<std::size_t>(y) * 700 + x) * 3];
      const bool inside = x >= p.left && x < p.left + p.width && y >= p.top && y < p.top + p.height;
      Rgb want = border;
      if (inside) {
        const std::uint8_t* q =
            &picture.pixels[(static_cast<std::size_t>(y - p.top) * p.width + (x - p.left)) * 3];
        want = {q[0], q[1], q[2]};
      }
      ASSERT_EQ((Rgb{a[0], a[1], a[2]}), want) << x << "," << y;
    }
  }
}

TEST(PictureGeometry, PlacementInCells) {
  // 330 / 10 is column 33 exactly; 77 / 20 is row 3 with 17 pixels over, which become the offset
  // inside the cell.
  const CellPlacement p = place_in_cells(330, 77, 10, 20);
  EXPECT_EQ(p.column, 33);
  EXPECT_EQ(p.row, 3);
  EXPECT_EQ(p.x_offset, 0);
  EXPECT_EQ(p.y_offset, 17);
}

}  // namespace
}  // namespace pel
