#include "terminal_frame.h"

#include "terminal_facts.h"

namespace pel {
namespace {

bool is_pixels(TerminalGraphics graphics) {
  return graphics == TerminalGraphics::kitty || graphics == TerminalGraphics::sixel ||
         graphics == TerminalGraphics::iterm2;
}

}  // namespace

void TerminalFrame::learn(TerminalGraphics graphics, const ProbeAnswers& answers) {
  graphics_ = graphics;
  sixel_max_width_ = answers.sixel_max_width;
  sixel_max_height_ = answers.sixel_max_height;
  if (answers.cell_width > 0 && answers.cell_height > 0) {
    cell_width_ = answers.cell_width;
    cell_height_ = answers.cell_height;
  } else if (answers.area_width > 0 && answers.area_height > 0) {
    const TerminalSize size = terminal_size_now();
    cell_width_ = answers.area_width / size.columns;
    cell_height_ = answers.area_height / size.rows;
  }
}

std::string TerminalFrame::pixel_removal() const {
  std::string removal;
  append_pixel_removal(graphics_, through_tmux_, removal);
  return removal;
}

// The text area in cells and pixels: the kernel's pixel size where the terminal keeps it,
// else the cell size it answered.
PixelGrid TerminalFrame::pixel_grid(const TerminalSize& size) const {
  PixelGrid grid;
  grid.columns = size.columns;
  grid.rows = size.rows;
  if (size.x_pixels > 0 && size.y_pixels > 0) {
    grid.cell_width = size.x_pixels / size.columns;
    grid.cell_height = size.y_pixels / size.rows;
  } else {
    grid.cell_width = cell_width_;
    grid.cell_height = cell_height_;
  }
  grid.sixel_max_width = sixel_max_width_;
  grid.sixel_max_height = sixel_max_height_;
  return grid;
}

bool TerminalFrame::same_as_shown(const Screen& screen) const {
  return shown_valid_ && shown_screen_.pels == screen.pels &&
         shown_colours(shown_screen_) == shown_colours(screen);
}

const std::string& TerminalFrame::next(const Screen& screen) {
  frame_.clear();
  frame_ += "\x1b[?2026h";  // terminals that can, show the frame at once
  const bool relaid = relayout_;
  if (relayout_) {
    if (showing_pixels_) append_pixel_removal(graphics_, through_tmux_, frame_);
    // Black around the picture, as on the monitor.
    frame_ += "\x1b[0m";
    append_colour(frame_, ColourLayer::background, Rgb{}, depth_);
    frame_ += "\x1b[H\x1b[2J";
    const TerminalSize size = terminal_size_now();
    grid_ = pixel_grid(size);
    cells_ = lay_out_cells(size, style_);
    showing_pixels_ = is_pixels(graphics_) && pixel_area(graphics_, grid_).picture.scale > 0;
    shown_cells_ = {};
    shown_valid_ = false;
    relayout_ = false;
  }
  const std::size_t before = frame_.size();
  if (showing_pixels_) {
    if (!same_as_shown(screen) &&
        !append_pixel_frame(screen, graphics_, grid_, through_tmux_, pixels_, frame_)) {
      // The image could not be made: characters from now on.
      showing_pixels_ = false;
      graphics_ = TerminalGraphics::cells;
    }
  }
  if (!showing_pixels_) {
    sample_cells(screen, cells_, wanted_cells_);
    render_cell_changes(wanted_cells_, shown_cells_, cells_, depth_, frame_);
  }
  shown_screen_ = screen;
  shown_valid_ = true;
  if (!relaid && frame_.size() == before) {
    frame_.clear();  // nothing changed
  } else {
    frame_ += "\x1b[0m\x1b[?2026l";
  }
  return frame_;
}

}  // namespace pel
