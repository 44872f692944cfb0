// SPDX-License-Identifier: MIT
// The picture as an iTerm2 inline image: a PNG of the scaled picture, shown at its own
// size in pixels from the cursor's place.
#pragma once

#include <string>

#include "picture_geometry.h"

namespace pel {

// ESC ] 1337 ; File=inline=1;width=Wpx;height=Hpx;preserveAspectRatio=0 : <base64 PNG> BEL.
// Empty when the PNG could not be made.
std::string iterm2_image(const RgbImage& image);

}  // namespace pel
