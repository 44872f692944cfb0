// SPDX-License-Identifier: MIT
#include "terminal_frame.h"

#include "cell_size.h"
#include "terminal_facts.h"

namespace pel {
namespace {

// Builds each frame as the bytes that bring the terminal from the screen last shown to the present
// one. A pending relayout first clears the terminal and measures it again; then either the whole
// image or the cells that differ are appended. What was shown is remembered on the way out, so the
// caller must write every frame it gets, in order, or ask for a new layout.
bool is_pixels(TerminalGraphics graphics) {
  return graphics == TerminalGraphics::kitty || graphics == TerminalGraphics::sixel ||
         graphics == TerminalGraphics::iterm2;
}

}  // namespace

void TerminalFrame::learn(TerminalGraphics graphics, const ProbeAnswers& answers) {
  graphics_ = graphics;
  depth_ = colour_depth_for(depth_, answers);
  answers_ = answers;
  // Laying out needs only the sizes; keys typed during the probe stay in the caller's copy.
  answers_.keys.clear();
}

std::string TerminalFrame::pixel_removal() const {
  std::string removal;
  append_pixel_removal(graphics_, through_tmux_, removal);
  return removal;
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
    const CellSize cell = cell_size_of(size, answers_);
    grid_ = {size.columns,
             size.rows,
             cell.width,
             cell.height,
             answers_.sixel_max_width,
             answers_.sixel_max_height};
    cells_ = lay_out_cells(with_cell_pixels(size, cell), style_);
    showing_pixels_ = is_pixels(graphics_) && pixel_area(graphics_, grid_).picture.scale > 0;
    // The clearing wiped the terminal, so what is remembered of it no longer holds; kept, it would
    // leave unchanged parts black.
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
      // Without this, the next relayout would turn showing_pixels_ on again.
      graphics_ = TerminalGraphics::cells;
    }
  }
  if (!showing_pixels_) {
    sample_cells(screen, cells_, wanted_cells_);
    render_cell_changes(wanted_cells_, shown_cells_, cells_, depth_, frame_);
  }
  shown_screen_ = screen;
  shown_valid_ = true;
  // A relaid frame goes out even with no picture in it, as its clearing must reach the terminal.
  if (!relaid && frame_.size() == before) {
    frame_.clear();  // nothing changed
  } else {
    frame_ += "\x1b[0m\x1b[?2026l";
  }
  return frame_;
}

}  // namespace pel
