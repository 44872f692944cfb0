// SPDX-License-Identifier: MIT
// The picture as a sixel image: exactly the screen's four colours in four colour
// registers, the image as tall as the picture (raster attributes name its size, so the last
// band of six rows may be partial), runs of equal columns compressed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screen.h"

namespace pel {

// A colour channel as the percentage a sixel colour register takes, rounded: 0xAA is 67.
int sixel_percent(std::uint8_t channel);

// The whole escape (DCS ... ST) for a picture of width x height colour numbers (0 to 3, row
// by row) shown in `colours`. It is drawn from the cursor's place.
std::string sixel_image(const std::vector<std::uint8_t>& numbers, int width, int height,
                        const std::array<Rgb, 4>& colours);

}  // namespace pel
