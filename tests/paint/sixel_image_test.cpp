// SPDX-License-Identifier: MIT
// Sixel: the image decoded again is the picture, within the registers' rounding.
#include "sixel_image.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "picture_geometry.h"
#include "picture_samples.h"

namespace pel {
namespace {

struct SixelPicture {
  int width = 0, height = 0;  // from the raster attributes
  int registers_defined = 0;
  std::vector<int> pixels;   // register numbers, -1 where nothing was drawn
  bool drawn_below = false;  // a sixel set a pixel below the stated height
};

int number_at(std::string_view s, std::size_t& at) {
  int n = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9') n = n * 10 + (s[at++] - '0');
  return n;
}

// A decoder of what sixel_image writes: raster attributes, colour definitions and choices,
// repeats, carriage returns and new lines.
SixelPicture decode(std::string_view s, std::array<Rgb, 4>& registers) {
  SixelPicture picture;
  EXPECT_EQ(s.substr(0, 2), "\x1bP");
  EXPECT_EQ(s.substr(s.size() - 2), "\x1b\\");
  std::size_t at = s.find('q') + 1;
  s = s.substr(0, s.size() - 2);
  int x = 0, band = 0, colour = 0;
  while (at < s.size()) {
    const char c = s[at++];
    if (c == '"') {
      number_at(s, at);  // aspect numerator, denominator
      ++at;
      number_at(s, at);
      ++at;
      picture.width = number_at(s, at);
      ++at;
      picture.height = number_at(s, at);
      picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, -1);
    } else if (c == '#') {
      colour = number_at(s, at);
      if (at < s.size() && s[at] == ';') {
        ++at;
        EXPECT_EQ(number_at(s, at), 2);  // RGB percentages
        int v[3];
        for (int& channel : v) {
          ++at;
          channel = number_at(s, at);
        }
        registers.at(static_cast<std::size_t>(colour)) = {std::uint8_t(std::lround(v[0] * 2.55)),
                                                          std::uint8_t(std::lround(v[1] * 2.55)),
                                                          std::uint8_t(std::lround(v[2] * 2.55))};
        ++picture.registers_defined;
      }
    } else if (c == '$') {
      x = 0;
    } else if (c == '-') {
      x = 0;
      band += 6;
    } else if (c == '!' || (c >= '?' && c <= '~')) {
      int count = 1;
      char sixel = c;
      if (c == '!') {
        count = number_at(s, at);
        sixel = s[at++];
      }
      const int bits = sixel - '?';
      for (int k = 0; k < count; ++k, ++x) {
        for (int r = 0; r < 6; ++r) {
          if ((bits >> r & 1) == 0) continue;
          const int y = band + r;
          if (y >= picture.height || x >= picture.width) {
            picture.drawn_below = true;
            continue;
          }
          picture.pixels[static_cast<std::size_t>(y) * picture.width + x] = colour;
        }
      }
    } else {
      ADD_FAILURE() << "unexpected byte " << int(c);
    }
  }
  return picture;
}

TEST(SixelImage, PercentagesAreRounded) {
  EXPECT_EQ(sixel_percent(0x00), 0);
  EXPECT_EQ(sixel_percent(0x55), 33);
  EXPECT_EQ(sixel_percent(0xAA), 67);
  EXPECT_EQ(sixel_percent(0xFF), 100);
}

TEST(SixelImage, ImageDecodesToThePicturePelByPel) {
  // Heights that are, and are not, whole bands of six rows; both palettes.
  struct Case {
    int scale;
    std::uint8_t palette;
  };
  for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 0}}) {
    const Screen screen = test::sample_screen(c.palette);
    std::vector<std::uint8_t> numbers;
    render_colour_numbers(screen, c.scale, numbers);
    const int width = 320 * c.scale, height = 240 * c.scale;
    // Cut some rows off as well, for a last band that is not whole.
    for (const int rows : {height, height - 1, height - 4}) {
      SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(rows));
      const std::string out = sixel_image(numbers, width, rows, shown_colours(screen));
      std::array<Rgb, 4> registers{};
      const SixelPicture picture = decode(out, registers);
      EXPECT_EQ(picture.width, width);
      EXPECT_EQ(picture.height, rows);
      EXPECT_EQ(picture.registers_defined, 4);
      EXPECT_FALSE(picture.drawn_below);
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) {
          const int reg = picture.pixels[static_cast<std::size_t>(y) * width + x];
          ASSERT_GE(reg, 0) << "not drawn: " << x << "," << y;
          const Rgb got = registers[static_cast<std::size_t>(reg)];
          const Rgb want = test::expected_pixel(screen, x, y, c.scale);
          ASSERT_LE(std::abs(got.red - want.red), 2) << x << "," << y;
          ASSERT_LE(std::abs(got.green - want.green), 2) << x << "," << y;
          ASSERT_LE(std::abs(got.blue - want.blue), 2) << x << "," << y;
        }
      }
    }
  }
}

TEST(SixelImage, RunsAreCompressed) {
  // One band, six rows of colour 2 across 40 columns: "~" 40 times as "!40~".
  const std::vector<std::uint8_t> numbers(40 * 6, 2);
  const std::string out = sixel_image(numbers, 40, 6, shown_colours(test::sample_screen(0)));
  EXPECT_NE(out.find("#2!40~\x1b\\"), std::string::npos) << out;
}

}  // namespace
}  // namespace pel
