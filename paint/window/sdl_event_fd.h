// What only the window system itself can tell about a window: the file descriptor its events
// arrive on, and whether a window manager will make it full screen.
#pragma once

#include <SDL.h>

namespace pel {

// -1 when the window system gives none (then the wait looks again every few milliseconds).
int window_event_fd(SDL_Window* window);

// False on an X server without a window manager that takes windows full screen (a bare
// Xvfb, an old manager): asked for it, such a server leaves the window as it was, while SDL
// goes on drawing for the whole screen's size.
bool window_manager_fills_screen(SDL_Window* window);

}  // namespace pel
