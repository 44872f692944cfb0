// SPDX-License-Identifier: MIT
// The video and console services the viewer calls, in place of the PC's BIOS video interrupt
// and the DOS key wait: each one changes the screen model, then lets the display show it.
#pragma once

#include <cstdint>

#include "display.h"
#include "record_file.h"
#include "screen.h"

namespace pel {

struct Video {
  Screen screen;
  Display* display = nullptr;  // may be null: the screen then lives in memory only
};

void video_set_mode(Video& video, VideoMode mode);
void video_set_background(Video& video, std::uint8_t colour);
void video_select_palette(Video& video, std::uint8_t palette);
void video_write_pixel(Video& video, std::uint8_t colour_value, int column, int row);

// Waits for one character of console input; -1 at the end of input, or when there is no
// display to wait on.
int video_wait_key(Video& video);

// Waits for the image file through the display, so that it goes on answering while the
// file is slow to arrive (a pipe, a FIFO that stalls).
class VideoReadWait final : public ReadWait {
 public:
  explicit VideoReadWait(Video& video) : video_(video) {}
  void until_readable(int fd) override;

 private:
  Video& video_;
};

}  // namespace pel
