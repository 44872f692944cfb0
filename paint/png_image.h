// SPDX-License-Identifier: MIT
// 24-bit pictures as PNG files, compressed by libpng: the frames of terminals that take PNG
// images and the screenshots.
#pragma once

#include <cstdint>
#include <vector>

#include "picture_geometry.h"

namespace pel {

struct PngOptions {
  int compression_level = 6;   // zlib's 0 (none) to 9 (smallest)
  bool cga_pel_shape = false;  // mark pixels 1.2 times as tall as wide, for a 320 x 200 image
};

// The PNG file's bytes; empty when libpng fails.
std::vector<std::uint8_t> png_bytes(const RgbImage& image, const PngOptions& options = {});

// Writes the PNG file to fd, which stays open. Returns 0, or the errno of the failure (EIO
// when libpng fails).
int write_png(int fd, const RgbImage& image, const PngOptions& options = {});

// Creates the file, or replaces what it holds. A file that could not be written whole is
// removed. Returns 0 or the errno of the failure.
int write_png(const char* path, const RgbImage& image, const PngOptions& options = {});

}  // namespace pel
