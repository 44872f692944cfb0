// SPDX-License-Identifier: MIT
#include "terminal_colours.h"

#include <algorithm>
#include <cstring>

namespace pel {
namespace {

int square(int v) { return v * v; }

bool ends_with(const char* text, const char* end) {
  const std::size_t n = std::strlen(text), m = std::strlen(end);
  return n >= m && std::strcmp(text + n - m, end) == 0;
}

// The standard text palette's eight low-intensity colours, in SGR order.
constexpr Rgb basic_colours[8] = {
    {0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}, {0x00, 0xAA, 0x00}, {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0xAA}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA},
};

}  // namespace

ColourDepth colour_depth_for(const char* colorterm, const char* term) {
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourDepth::direct_24bit;
  }
  if (term != nullptr && ends_with(term, "256color")) return ColourDepth::indexed_256;
  return ColourDepth::basic_8;
}

std::uint8_t nearest_indexed_colour(Rgb colour) {
  // The cube's six levels per channel; squared distance is a sum over the channels, so the
  // nearest cube colour is the nearest level taken channel by channel.
  static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
  const auto level_index = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  const int r = level_index(colour.red), g = level_index(colour.green),
            b = level_index(colour.blue);
  const int cube_distance = square(levels[r] - colour.red) + square(levels[g] - colour.green) +
                            square(levels[b] - colour.blue);

  // The grey ramp: 24 levels, 8 + 10 k; the nearest is the level nearest the mean of the
  // channels, k = round((sum / 3 - 8) / 10) = round((sum - 24) / 30).
  const int sum = colour.red + colour.green + colour.blue;
  const int k = sum < 24 ? 0 : std::min((sum - 24 + 15) / 30, 23);
  const int grey = 8 + 10 * k;
  const int grey_distance =
      square(grey - colour.red) + square(grey - colour.green) + square(grey - colour.blue);

  if (grey_distance < cube_distance) return static_cast<std::uint8_t>(232 + k);
  return static_cast<std::uint8_t>(16 + 36 * r + 6 * g + b);
}

std::uint8_t nearest_basic_colour(Rgb colour) {
  for (std::uint8_t n = 0; n < 8; ++n) {
    if (colour == basic_colours[n]) return n;
  }
  // Others as the CGA's intensity bit would be dropped: each channel on or off, so that
  // yellow falls to brown's place, white to light grey and dark grey to black.
  return static_cast<std::uint8_t>((colour.red >= 0x80 ? 1 : 0) | (colour.green >= 0x80 ? 2 : 0) |
                                   (colour.blue >= 0x80 ? 4 : 0));
}

void append_colour(std::string& out, ColourLayer layer, Rgb colour, ColourDepth depth) {
  const bool fore = layer == ColourLayer::foreground;
  out += "\x1b[";
  switch (depth) {
    case ColourDepth::basic_8:
      out += static_cast<char>(fore ? '3' : '4');
      out += static_cast<char>('0' + nearest_basic_colour(colour));
      break;
    case ColourDepth::indexed_256:
      out += fore ? "38;5;" : "48;5;";
      out += std::to_string(nearest_indexed_colour(colour));
      break;
    case ColourDepth::direct_24bit:
      out += fore ? "38;2;" : "48;2;";
      out += std::to_string(colour.red) + ';' + std::to_string(colour.green) + ';' +
             std::to_string(colour.blue);
      break;
  }
  out += 'm';
}

}  // namespace pel
