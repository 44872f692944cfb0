// The file descriptor a window's events arrive on, where the window system has one that a
// wait can watch together with the terminal.
#pragma once

#include <SDL.h>

namespace pel {

// -1 when the window system gives none (then the wait looks again every few milliseconds).
int window_event_fd(SDL_Window* window);

}  // namespace pel
