// SPDX-License-Identifier: MIT
// The picture in real pixels, for terminals that show images: one frame of the whole
// picture in kitty's graphics protocol, as a sixel image or as an iTerm2 inline image,
// scaled by a whole number to the text area with black around it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture_geometry.h"
#include "screen.h"
#include "terminal_detect.h"

namespace pel {

// The text area: its cells, the size of one cell in pixels, and the largest sixel image
// the terminal takes (0: it did not say).
struct PixelGrid {
  int columns = 0;
  int rows = 0;
  int cell_width = 0;
  int cell_height = 0;
  int sixel_max_width = 0;
  int sixel_max_height = 0;
};

// Kept from frame to frame so that no frame allocates anew.
struct PixelScratch {
  RgbImage image;
  std::vector<std::uint8_t> picture_numbers;
  std::vector<std::uint8_t> area_numbers;
};

// Where the picture goes in the grid for the protocol: kitty places its image in any cell
// without moving the cursor; a sixel or iTerm2 image moves the cursor below it, so one text
// row stays free at the bottom, or the screen would scroll. The image covers the whole text
// area from the top left cell, the picture centred in it, unless the image's size is capped
// (the largest sixel image, or what a screen holds): then the image starts in the cell where
// the picture centred in the text area starts, and reaches to the picture's right and bottom
// edges.
struct PixelArea {
  int column = 0;  // the cell the image starts in
  int row = 0;
  int width = 0;  // the image's pixels
  int height = 0;
  PixelPicture picture;  // its place in the image
};
PixelArea pixel_area(TerminalGraphics graphics, const PixelGrid& grid);

// Appends one frame of the picture as the screen shows it now, drawn from the top left
// cell. False, appending nothing, when not even 320 x 240 pixels fit (or encoding failed).
bool append_pixel_frame(const Screen& screen, TerminalGraphics graphics, const PixelGrid& grid,
                        bool through_tmux, PixelScratch& scratch, std::string& out);

// Removes the image a frame left, where clearing the screen does not: kitty keeps its
// images apart from the text.
void append_pixel_removal(TerminalGraphics graphics, bool through_tmux, std::string& out);

// What removes the picture on any way out, fixed before the terminal says what it shows:
// inside tmux, kitty's image through the passthrough (the terminal outside never leaves its
// alternate screen there, so its images would stay over the pane; other terminals ignore
// the request); elsewhere leaving the alternate screen is enough.
std::string pixel_removal_on_leaving(bool through_tmux);

}  // namespace pel
