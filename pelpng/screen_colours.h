// SPDX-License-Identifier: MIT
// What pelpaint's screen shows for a record, taken from its screen model: the colour number
// a colour value leaves on a cleared screen, and the colours the numbers show in a palette.
#pragma once

#include <array>
#include <cstdint>

#include "screen.h"

namespace pel {

// Colour number (0 to 3) by the low 8 bits of a record's value.
using ColourNumbers = std::array<std::uint8_t, 256>;

// The pel a write pixel of each colour value leaves on a freshly cleared graphics screen.
ColourNumbers colour_numbers_on_cleared_screen();

// The colours of numbers 0 to 3 on the black background in palette 0 or 1, as pelpaint
// sets the screen up.
std::array<Rgb, 4> palette_colours(int palette);

}  // namespace pel
