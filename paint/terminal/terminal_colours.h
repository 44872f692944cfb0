// SPDX-License-Identifier: MIT
// Colours as a terminal is told them, at the depth it can show: 24-bit values, the 256
// colours' cube and grey ramp, or the eight basic colours of SGR 30 to 37 and 40 to 47.
// The CGA's low-intensity colours are the standard text palette's own, so the eight basic
// colours show every colour of both palettes exactly on a terminal with that palette (the
// Linux console); only a high-intensity background colour (8 to 15) falls to its low-intensity
// partner.
#pragma once

#include <cstdint>
#include <string>

#include "screen.h"

namespace pel {

enum class ColourDepth { basic_8, indexed_256, direct_24bit };

// From the environment's COLORTERM and TERM (either may be null): truecolor or 24bit, a TERM
// ending in 256color, otherwise the basic eight.
ColourDepth colour_depth_for(const char* colorterm, const char* term);

// The nearest colour of the 256-colour palette's colour cube or grey ramp (indices 16 to
// 255; the 16 system colours are left out because every terminal shades them its own way).
std::uint8_t nearest_indexed_colour(Rgb colour);

// The eight basic colours, 0 to 7 as SGR numbers them (black, red, green, brown, blue,
// magenta, cyan, light grey): the colour itself where it is one of the standard palette's
// shades, otherwise the one of the same hue with the intensity dropped.
std::uint8_t nearest_basic_colour(Rgb colour);

enum class ColourLayer { foreground, background };

// The SGR sequence that sets the layer to the colour at the depth.
void append_colour(std::string& out, ColourLayer layer, Rgb colour, ColourDepth depth);

}  // namespace pel
