// SPDX-License-Identifier: MIT
// The picture as frames written to a terminal: laid out for the terminal's size whenever it
// may have changed, then in each frame only what changed since the one before: the cells
// whose characters or colours differ, or the whole picture in pixels (kitty, sixel or
// iTerm2) when any pel did. A picture in pixels that cannot be made gives way to characters
// for good.
#pragma once

#include <string>

#include "cell_picture.h"
#include "screen.h"
#include "terminal_detect.h"
#include "terminal_pixels.h"
#include "terminal_probe.h"

namespace pel {

class TerminalFrame {
 public:
  TerminalFrame(TerminalGraphics graphics, bool through_tmux, ColourDepth depth, CellStyle style)
      : graphics_(graphics), through_tmux_(through_tmux), depth_(depth), style_(style) {}

  // What the terminal answered when asked: the picture it can show, the colours it keeps,
  // the sizes of its cells and images.
  void learn(TerminalGraphics graphics, const ProbeAnswers& answers);
  // The next frame clears the terminal and lays the picture out for its size now.
  void lay_out_anew() { relayout_ = true; }
  // The bytes of the next frame for the screen as it is now; empty when nothing changed.
  const std::string& next(const Screen& screen);

  // True while the terminal shows the picture in pixels.
  bool shows_pixels() const { return showing_pixels_; }
  // What removes the picture in pixels, where clearing the screen does not.
  std::string pixel_removal() const;
  // The terminal shows nothing of the picture any more.
  void forget() { showing_pixels_ = false; }

 private:
  bool same_as_shown(const Screen& screen) const;

  TerminalGraphics graphics_;
  bool through_tmux_;
  ColourDepth depth_;
  CellStyle style_;
  ProbeAnswers answers_;  // the sizes the terminal answered, none until asked
  bool relayout_ = true;
  bool showing_pixels_ = false;
  PixelGrid grid_;
  PixelScratch pixels_;
  CellGrid cells_;
  CellFrame wanted_cells_;
  CellFrame shown_cells_;
  Screen shown_screen_;
  bool shown_valid_ = false;
  std::string frame_;
};

}  // namespace pel
