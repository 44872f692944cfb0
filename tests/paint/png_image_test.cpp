// SPDX-License-Identifier: MIT
// PNG files and iTerm2's inline images: read back by libpng, they are the picture.
#include "png_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "iterm2_image.h"
#include "picture_samples.h"

namespace pel {
namespace {

// These tests write pictures as PNG, to memory, to a path, to an open descriptor and inside
// iTerm2's escape sequence, and read them back with libpng. Reading gives plain RGB whatever way
// the file stores its colours, so one comparison serves all the scaled pictures. A reading failure
// is reported and an image still comes back, which leaves it to the caller's size checks to stop
// before pixels are indexed.
RgbImage read_png(const std::vector<std::uint8_t>& bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  RgbImage image;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    ADD_FAILURE() << png.message;
    return image;
  }
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << png.message;
  }
  return image;
}

// Compares every pixel with the pel it must show. The size assertions come first because the loops
// index by the image's own width and height; a fatal failure leaves only this function, and the
// calling test carries on.
void expect_picture(const RgbImage& image, const Screen& screen, int scale) {
  ASSERT_EQ(image.width, 320 * scale);
  ASSERT_EQ(image.height, 240 * scale);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
      ASSERT_EQ((Rgb{p[0], p[1], p[2]}), test::expected_pixel(screen, x, y, scale))
          << x << "," << y;
    }
  }
}

// A folder of its own for the files a test writes, removed afterwards.
class PngFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/png_image_test_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  // Runs after a failed test body too, so files do not pile up in the temporary folder.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::vector<std::uint8_t> contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path folder_;
};

TEST_F(PngFile, BytesReadBackAsThePicture) {
  for (const std::uint8_t palette : {std::uint8_t{0}, std::uint8_t{1}}) {
    const Screen screen = test::sample_screen(palette);
    RgbImage image;
    render_picture(screen, 2, image);
    const std::vector<std::uint8_t> bytes = png_bytes(image);
    // Compressed: far smaller than the pixels.
    EXPECT_LT(bytes.size(), image.pixels.size() / 8);
    expect_picture(read_png(bytes), screen, 2);
  }
}

TEST_F(PngFile, ScreenshotIsOnePixelAPelMarkedWithThePelShape) {
  const Screen screen = test::sample_screen(1);
  RgbImage image;
  render_pels(screen, image);
  const std::filesystem::path path = folder_ / "screenshot.png";
  // The screenshot is not stretched to 240 rows; the pel shape is recorded in the file instead,
  // for the viewer to apply.
  ASSERT_EQ(write_png(path.c_str(), image, {.compression_level = 9, .cga_pel_shape = true}), 0);
  const std::vector<std::uint8_t> bytes = contents(path);
  const RgbImage back = read_png(bytes);
  ASSERT_EQ(back.width, 320);
  ASSERT_EQ(back.height, 200);
  const auto colours = shown_colours(screen);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t* p = &back.pixels[(static_cast<std::size_t>(y) * 320 + x) * 3];
      ASSERT_EQ((Rgb{p[0], p[1], p[2]}), colours[pel_at(screen, x, y)]) << x << "," << y;
    }
  }
  // pHYs: 6 pixels a unit across, 5 down, unit unknown.
  const unsigned char phys[] = {0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0, 6, 0, 0, 0, 5, 0};
  // The chunk is looked for as raw bytes: length 9, name, two 32-bit numbers and the unit. 320 / 6
  // to 200 / 5 is 4 to 3, the shape of the whole screen.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin(phys), std::end(phys)), bytes.end());
}

TEST_F(PngFile, WrittenToAPathAndToAnOpenFile) {
  const Screen screen = test::sample_screen(0);
  RgbImage image;
  render_picture(screen, 1, image);
  const std::filesystem::path path = folder_ / "picture.png";
  ASSERT_EQ(write_png(path.c_str(), image), 0);
  expect_picture(read_png(contents(path)), screen, 1);

  const std::filesystem::path other = folder_ / "other.png";
  // O_EXCL makes open fail if the file is already there, so what is read back was written through
  // this descriptor.
  const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write_png(fd, image), 0);
  ::close(fd);
  expect_picture(read_png(contents(other)), screen, 1);
}

TEST_F(PngFile, FailuresGiveTheirErrno) {
  RgbImage image;
  render_picture(test::sample_screen(0), 1, image);
  // The parent folder is missing, so the file cannot be created.
  EXPECT_EQ(write_png((folder_ / "no such folder" / "x.png").c_str(), image), ENOENT);
  EXPECT_EQ(write_png(-1, image), EBADF);
  // A descriptor that is open but only for reading must give the same error as one that is not
  // open.
  const int read_only = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(write_png(read_only, image), EBADF);
  ::close(read_only);
  // The descriptor is bad here too, yet the error is EIO and not EBADF: encoding fails before any
  // writing is tried.
  EXPECT_EQ(write_png(-1, RgbImage{}), EIO);  // nothing to encode
}

TEST(Iterm2Image, InlineImageIsAPngOfThePicture) {
  const Screen screen = test::sample_screen(1);
  RgbImage image;
  render_picture(screen, 3, image);
  const std::string out = iterm2_image(image);
  const std::string head =
      "\x1b]1337;File=inline=1;width=960px;height=720px;preserveAspectRatio=0:";
  ASSERT_EQ(out.substr(0, head.size()), head);
  ASSERT_EQ(out.back(), '\a');
  // Drops the head and the closing BEL, leaving the base64 alone. The view points into out, which
  // has to outlive it.
  const std::string_view text(out.data() + head.size(), out.size() - head.size() - 1);
  expect_picture(read_png(test::decode_base64(text)), screen, 3);
}

}  // namespace
}  // namespace pel
