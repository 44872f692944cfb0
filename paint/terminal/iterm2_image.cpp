// SPDX-License-Identifier: MIT
#include "iterm2_image.h"

#include "base64.h"
#include "png_image.h"

namespace pel {

std::string iterm2_image(const RgbImage& image) {
  // A low level: a frame is shown once and thrown away, but may cross a slow line.
  const std::vector<std::uint8_t> png = png_bytes(image, {.compression_level = 3});
  if (png.empty()) return {};
  std::string out = "\x1b]1337;File=inline=1;width=" + std::to_string(image.width) +
                    "px;height=" + std::to_string(image.height) + "px;preserveAspectRatio=0:";
  append_base64(png.data(), png.size(), out);
  out += '\a';
  return out;
}

}  // namespace pel
