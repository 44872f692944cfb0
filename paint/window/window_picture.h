// The picture in the window: the 320 x 200 pels as a CGA monitor shows them, each 1.2 times
// as tall as wide, scaled without smoothing into the largest 4:3 rectangle that fits, with
// the background colour around it as the monitor's border.
#pragma once

#include <SDL.h>

#include "screen.h"

namespace pel {

inline constexpr int picture_width = 320;
inline constexpr int picture_height = 240;

// The largest 4:3 rectangle that fits in width x height, centred.
SDL_Rect letterbox(int width, int height);

// The largest whole multiple of the picture that leaves a fifth of the desktop free.
int comfortable_scale();

// Draws the screen into the texture (ARGB, 320 x 200) and shows it in the renderer's window.
void present_picture(SDL_Renderer* renderer, SDL_Texture* texture, const Screen& screen);

}  // namespace pel
