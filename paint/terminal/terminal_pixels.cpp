// SPDX-License-Identifier: MIT
#include "terminal_pixels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "iterm2_image.h"
#include "kitty_image.h"
#include "sixel_image.h"
#include "terminal_passthrough.h"

namespace pel {
namespace {

// Turns the screen into one image for the terminal's graphics protocol, and removes it again for
// kitty. pixel_area settles scale and place first; append_pixel_frame then renders into the reused
// scratch buffers, encodes, and moves the cursor to the image's first cell before appending it.
// Failures return before `out` is touched, so the caller can go on with the same frame in
// characters. Kitty frames share one id, by which the removal names them.
constexpr int image_id = 1;

// Cells count from 0 here but from 1 in the sequence: row 2, column 5 becomes ESC [ 3 ; 6 H.
void move_to(int row, int column, std::string& out) {
  out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

// For sixel and iTerm2 only: kitty_image is given the tmux flag itself.
void append_graphics(const std::string& sequence, bool through_tmux, std::string& out) {
  out += through_tmux ? wrap_for_tmux(sequence) : sequence;
}

// The colour numbers of the whole area: the picture in its place, colour 0 around it.
void area_numbers(const Screen& screen, const PixelArea& area, PixelScratch& scratch) {
  const PixelPicture& picture = area.picture;
  render_colour_numbers(screen, picture.scale, scratch.picture_numbers);
  // Refilled with 0 for each frame, so nothing of an earlier picture stays in the border.
  scratch.area_numbers.assign(static_cast<std::size_t>(area.width) * area.height, 0);
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(
        &scratch
             .area_numbers[static_cast<std::size_t>(picture.top + y) * area.width + picture.left],
        &scratch.picture_numbers[static_cast<std::size_t>(y) * picture.width],
        static_cast<std::size_t>(picture.width));
  }
}

}  // namespace

PixelArea pixel_area(TerminalGraphics graphics, const PixelGrid& grid) {
  const bool moves_cursor = graphics != TerminalGraphics::kitty;
  // Clamped before narrowing to int: 65535 x 65535 pixels becomes 8192, and the negative height of
  // a grid without rows becomes 0.
  const auto clamped = [](std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, max_area_pixels));
  };
  // Products in 64 bits: a terminal may claim 65535 cells of 65535 pixels.
  const int text_width = clamped(std::int64_t{grid.columns} * grid.cell_width);
  const int text_height =
      clamped(std::int64_t{grid.rows - (moves_cursor ? 1 : 0)} * grid.cell_height);
  int cap_width = text_width, cap_height = text_height;
  if (graphics == TerminalGraphics::sixel) {
    if (grid.sixel_max_width > 0) cap_width = std::min(cap_width, grid.sixel_max_width);
    if (grid.sixel_max_height > 0) cap_height = std::min(cap_height, grid.sixel_max_height);
  }
  PixelArea area;
  area.width = cap_width;
  area.height = cap_height;
  area.picture = fit_pixel_picture(cap_width, cap_height);
  if ((cap_width == text_width && cap_height == text_height) || area.picture.scale <= 0) {
    return area;
  }
  // Centred in the text area, from the cell it starts in: the part of that cell before the
  // picture must fit under the cap as well.
  for (int scale = area.picture.scale; scale > 0; --scale) {
    // With 100 x 38 cells of 10 x 20 pixels and a sixel cap of 800 x 600, the text area is 1000 x
    // 740 and scale 2 gives 640 x 480. Centred at 180, 130 it starts in column 18, row 6, 10
    // pixels down, so the image is 640 x 490.
    const int width = scale * picture_unit_width, height = scale * picture_unit_height;
    const CellPlacement place = place_in_cells((text_width - width) / 2, (text_height - height) / 2,
                                               grid.cell_width, grid.cell_height);
    // The offset counts too: at 101 columns of 10 pixels, scale 2 starts 5 pixels into its cell
    // and needs 645, so a cap of 640 leaves scale 1.
    if (place.x_offset + width > cap_width || place.y_offset + height > cap_height) continue;
    area.column = place.column;
    area.row = place.row;
    area.width = place.x_offset + width;
    area.height = place.y_offset + height;
    area.picture = {scale, place.x_offset, place.y_offset, width, height};
    return area;
  }
  area.picture = {};
  return area;
}

bool append_pixel_frame(const Screen& screen, TerminalGraphics graphics, const PixelGrid& grid,
                        bool through_tmux, PixelScratch& scratch, std::string& out) {
  const PixelArea area = pixel_area(graphics, grid);
  const PixelPicture& picture = area.picture;
  if (picture.scale <= 0) return false;
  std::string sequence;
  switch (graphics) {
    case TerminalGraphics::kitty: {
      if (through_tmux) {
        // tmux passes the image on without moving the outer terminal's cursor to the
        // pane's: the whole area from the top left, as it was left by the clearing.
        render_area(screen, picture, area.width, area.height, scratch.image);
        const std::string image = kitty_image(scratch.image, {image_id, 0, 0, true});
        if (image.empty()) return false;
        move_to(area.row, area.column, out);
        out += image;
        return true;
      }
      // Only the picture is sent; the cells around it are cleared to black.
      const CellPlacement place =
          place_in_cells(picture.left, picture.top, grid.cell_width, grid.cell_height);
      render_picture(screen, picture.scale, scratch.image);
      const std::string image =
          kitty_image(scratch.image, {image_id, place.x_offset, place.y_offset, through_tmux});
      if (image.empty()) return false;
      // The picture's cell is counted from the area's, so the two are added; the pixels left over
      // within the cell went to kitty_image as offsets.
      move_to(area.row + place.row, area.column + place.column, out);
      out += image;
      return true;
    }
    case TerminalGraphics::sixel:
      area_numbers(screen, area, scratch);
      sequence = sixel_image(scratch.area_numbers, area.width, area.height, shown_colours(screen));
      break;
    case TerminalGraphics::iterm2:
      render_area(screen, picture, area.width, area.height, scratch.image);
      sequence = iterm2_image(scratch.image);
      if (sequence.empty()) return false;
      break;
    case TerminalGraphics::none:
    case TerminalGraphics::cells:
      return false;
  }
  move_to(area.row, area.column, out);
  append_graphics(sequence, through_tmux, out);
  return true;
}

// For the other protocols `out` stays as it was, so callers need not check which is in use.
void append_pixel_removal(TerminalGraphics graphics, bool through_tmux, std::string& out) {
  if (graphics == TerminalGraphics::kitty) out += kitty_delete(image_id, through_tmux);
}

std::string pixel_removal_on_leaving(bool through_tmux) {
  return through_tmux ? kitty_delete(image_id, true) : std::string();
}

}  // namespace pel
