// SPDX-License-Identifier: MIT
#include "window_picture.h"

#include <algorithm>

#include "picture_geometry.h"
#include "sdl_library.h"

namespace pel {

// A scale above 0 from fit_pixel_picture is taken as it stands; otherwise the window's tighter
// side sets the 4:3 rectangle.
SDL_Rect letterbox(int width, int height) {
  const PixelPicture whole = fit_pixel_picture(width, height);
  if (whole.scale > 0) return {whole.left, whole.top, whole.width, whole.height};
  SDL_Rect r;
  // Cross-multiplying compares width / height with 4 / 3 without fractions. At 300 x 200, 900 >
  // 800, so the height stays 200, the width becomes 801 / 3 = 267 and x is 16.
  if (static_cast<long>(width) * 3 > static_cast<long>(height) * 4) {
    r.h = height;
    r.w = static_cast<int>((static_cast<long>(height) * 4 + 1) / 3);
  } else {
    r.w = width;
    // The added 2 rounds to the nearest pixel, as the 1 does above: width 250 gives 752 / 4 = 188.
    r.h = static_cast<int>((static_cast<long>(width) * 3 + 2) / 4);
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

int comfortable_scale() {
  SDL_Rect bounds{0, 0, 1024, 768};
  if (sdl().SDL_GetDisplayUsableBounds(0, &bounds) != 0) {
    SDL_DisplayMode mode;
    if (sdl().SDL_GetDesktopDisplayMode(0, &mode) == 0) bounds = {0, 0, mode.w, mode.h};
  }
  // The tighter direction decides: 1920 x 1080 allows 1536 / 320 = 4 across but 864 / 240 = 3
  // down, so 3.
  const int scale = std::min(bounds.w * 4 / 5 / picture_width, bounds.h * 4 / 5 / picture_height);
  return std::max(scale, 1);
}

void present_picture(SDL_Renderer* renderer, SDL_Texture* texture, const Screen& screen) {
  const std::array<Rgb, 4> colours = shown_colours(screen);
  Uint32 argb[4];
  for (int n = 0; n < 4; ++n) {
    argb[n] = 0xFF000000u | static_cast<Uint32>(colours[n].red) << 16 |
              static_cast<Uint32>(colours[n].green) << 8 | colours[n].blue;
  }
  void* pixels = nullptr;
  int pitch = 0;
  // If the lock fails, drawing still goes on with what the texture already holds.
  if (sdl().SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < screen_rows; ++y) {
      // The pitch counts bytes and may exceed 320 * 4, so the row is found before the cast to
      // pixels.
      Uint32* line = reinterpret_cast<Uint32*>(static_cast<unsigned char*>(pixels) + y * pitch);
      for (int x = 0; x < screen_columns; ++x) line[x] = argb[pel_at(screen, x, y)];
    }
    sdl().SDL_UnlockTexture(texture);
  }
  int width = 0, height = 0;
  sdl().SDL_GetRendererOutputSize(renderer, &width, &height);
  const SDL_Rect target = letterbox(width, height);
  // The border around the picture shows the background colour, as on the monitor.
  sdl().SDL_SetRenderDrawColor(renderer, colours[0].red, colours[0].green, colours[0].blue, 0xFF);
  sdl().SDL_RenderClear(renderer);
  sdl().SDL_RenderCopy(renderer, texture, nullptr, &target);
  sdl().SDL_RenderPresent(renderer);
}

}  // namespace pel
