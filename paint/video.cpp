// SPDX-License-Identifier: MIT
#include "video.h"

namespace pel {

// The screen changes before the display is told, so the display is handed the new state; the
// services below keep the same order.
void video_set_mode(Video& video, VideoMode mode) {
  set_mode(video.screen, mode);
  if (video.display != nullptr) video.display->mode_changed(video.screen);
}

void video_set_background(Video& video, std::uint8_t colour) {
  set_background(video.screen, colour);
  if (video.display != nullptr) video.display->colours_changed(video.screen);
}

void video_select_palette(Video& video, std::uint8_t palette) {
  select_palette(video.screen, palette);
  if (video.display != nullptr) video.display->colours_changed(video.screen);
}

// The write comes first in the condition, so the screen is updated even with no display.
void video_write_pixel(Video& video, std::uint8_t colour_value, int column, int row) {
  // Pels that fall off the screen never reach the display.
  if (write_pixel(video.screen, colour_value, column, row) && video.display != nullptr) {
    video.display->pel_written(video.screen, column, row);
  }
}

// With no display this returns at once, so a run in memory only never stops for a key.
int video_wait_key(Video& video) {
  return video.display != nullptr ? video.display->wait_key(video.screen) : -1;
}

void VideoReadWait::until_readable(int fd) {
  if (video_.display != nullptr) video_.display->wait_readable(video_.screen, fd);
}

}  // namespace pel
