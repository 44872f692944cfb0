#include "iterm2_image.h"

#include "base64.h"
#include "png_image.h"

namespace pel {

std::string iterm2_image(const RgbImage& image) {
  // The fastest level: a frame is shown once and thrown away.
  const std::vector<std::uint8_t> png = png_bytes(image, {.compression_level = 1});
  if (png.empty()) return {};
  std::string out = "\x1b]1337;File=inline=1;width=" + std::to_string(image.width) +
                    "px;height=" + std::to_string(image.height) + "px;preserveAspectRatio=0:";
  append_base64(png.data(), png.size(), out);
  out += '\a';
  return out;
}

}  // namespace pel
