// SPDX-License-Identifier: MIT
// The picture in kitty's graphics protocol: 24-bit pixels compressed with zlib, sent in
// base64 chunks under one image id, so that each frame replaces the one before.
#pragma once

#include <string>

#include "picture_geometry.h"

namespace pel {

struct KittyFrame {
  int image_id = 1;
  int x_offset = 0;  // pixels into the cell under the cursor where the image starts
  int y_offset = 0;
  bool through_tmux = false;  // each chunk wrapped in tmux's passthrough
};

// Transmits and shows the image at the cursor (a=T), replacing any image of the same id,
// without moving the cursor (C=1) and without replies (q=2). Empty when zlib fails.
std::string kitty_image(const RgbImage& image, const KittyFrame& frame);

// Removes the image of that id and frees its data.
std::string kitty_delete(int image_id, bool through_tmux = false);

}  // namespace pel
