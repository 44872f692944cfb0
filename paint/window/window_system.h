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

}  // namespace pel
