// SPDX-License-Identifier: MIT
#include "sixel_image.h"

namespace pel {
namespace {

void append_run(std::string& out, char sixel, int count) {
  // "!n" costs at least two characters more than the sixel, so short runs are written out.
  if (count > 3) {
    out += '!';
    out += std::to_string(count);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

}  // namespace

int sixel_percent(std::uint8_t channel) { return (channel * 100 + 127) / 255; }

std::string sixel_image(const std::vector<std::uint8_t>& numbers, int width, int height,
                        const std::array<Rgb, 4>& colours) {
  // P2 = 1: pixels no sixel sets keep what is under them, so the rows of the last band
  // below the picture draw nothing.
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
  for (int n = 0; n < 4; ++n) {
    out += '#' + std::to_string(n) + ";2;" + std::to_string(sixel_percent(colours[n].red)) + ';' +
           std::to_string(sixel_percent(colours[n].green)) + ';' +
           std::to_string(sixel_percent(colours[n].blue));
  }
  const std::size_t w = static_cast<std::size_t>(width > 0 ? width : 0);
  // Per column of the band, one bit per row for each colour number.
  std::vector<std::array<std::uint8_t, 4>> bits(w);
  for (int band = 0; band < height; band += 6) {
    const int rows = height - band < 6 ? height - band : 6;
    for (auto& b : bits) b = {};
    bool present[4] = {};
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t* line = numbers.data() + static_cast<std::size_t>(band + r) * w;
      for (std::size_t x = 0; x < w; ++x) {
        const int n = line[x] & 0x03;
        bits[x][n] |= static_cast<std::uint8_t>(1u << r);
        present[n] = true;
      }
    }
    bool first = true;
    for (int n = 0; n < 4; ++n) {
      if (!present[n]) continue;
      if (!first) out += '$';  // back to the band's left edge for the next colour
      first = false;
      out += '#';
      out += static_cast<char>('0' + n);
      // Trailing columns with none of this colour are left out.
      std::size_t end = w;
      while (end > 0 && bits[end - 1][n] == 0) --end;
      std::size_t x = 0;
      while (x < end) {
        const std::uint8_t v = bits[x][n];
        std::size_t run = x + 1;
        while (run < end && bits[run][n] == v) ++run;
        append_run(out, static_cast<char>('?' + v), static_cast<int>(run - x));
        x = run;
      }
    }
    if (band + 6 < height) out += '-';
  }
  out += "\x1b\\";
  return out;
}

}  // namespace pel
