// SPDX-License-Identifier: MIT
// The one interface between the video services and whatever shows the screen to a person:
// a window, the terminal, or nothing at all. A display only looks at the screen model; it
// never changes it. The console key wait lives here too, because a window's keys are
// console input as much as the terminal's.
#pragma once

#include "screen.h"

namespace pel {

class Display {
 public:
  virtual ~Display() = default;

  // The screen was switched to another mode and cleared.
  virtual void mode_changed(const Screen& screen) = 0;
  // The background colour or the palette changed: every pel shows its new colour at once.
  virtual void colours_changed(const Screen& screen) = 0;
  // The pel at column, row was written; it must show soon, without waiting for the rest.
  virtual void pel_written(const Screen& screen, int column, int row) = 0;
  // Shows the screen as it is now, then takes one character of console input without echo.
  // Returns the character, or -1 at the end of input (which counts as a key).
  virtual int wait_key(const Screen& screen) = 0;
  // Returns once fd has bytes to read or has ended, showing the screen and answering the
  // person meanwhile. By default it returns at once and the read does the waiting.
  virtual void wait_readable(const Screen& screen, int fd) {
    (void)screen;
    (void)fd;
  }
};

}  // namespace pel
