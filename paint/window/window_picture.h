// SPDX-License-Identifier: MIT
// The picture in the window: the 320 x 200 pels as a CGA monitor shows them, each 1.2 times
// as tall as wide, scaled without smoothing by the largest whole number that fits (every pel
// the same size), or into the largest 4:3 rectangle in a window smaller than 320 x 240, with
// the background colour around it as the monitor's border.
#pragma once

#include <SDL.h>

#include "screen.h"

namespace pel {

inline constexpr int picture_width = 320;
inline constexpr int picture_height = 240;

// Where the picture goes in width x height pixels, centred: the largest whole multiple of
// 320 x 240 that fits, else the largest 4:3 rectangle.
SDL_Rect letterbox(int width, int height);

// The largest whole multiple of the picture that leaves a fifth of the desktop free.
int comfortable_scale();

// Draws the screen into the texture (ARGB, 320 x 200) and shows it in the renderer's window.
void present_picture(SDL_Renderer* renderer, SDL_Texture* texture, const Screen& screen);

}  // namespace pel
