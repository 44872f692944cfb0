// SPDX-License-Identifier: MIT
// Starting SDL's video on a window system, and only on one: X11 where DISPLAY is set,
// Wayland where its compositor's socket is there. Not a console's frame buffer, nor a driver
// that shows nothing at all; asking only for the ones named keeps a stale DISPLAY quick and
// quiet.
#pragma once

namespace pel {

// True when SDL's video runs on X11 or Wayland; SDL_Quit() ends it. On false nothing of SDL
// is left running. The threads SDL starts, now and when the window is made, inherit the
// caller's signal mask.
bool start_window_system();

// While one lives, what the window system's libraries print on standard error goes nowhere
// (libdecor's lines on its plugins, under Wayland): the console stays the program's own.
// Only for the calls into them; the program's own messages are printed outside.
class QuietLibraries {
 public:
  QuietLibraries();
  ~QuietLibraries();
  QuietLibraries(const QuietLibraries&) = delete;
  QuietLibraries& operator=(const QuietLibraries&) = delete;

 private:
  int saved_ = -1;  // standard error as it was
};

}  // namespace pel
