// SPDX-License-Identifier: MIT
// What only the window system itself can tell about a window: the file descriptor its events
// arrive on, whether a window manager will make it full screen, and whether another client
// has destroyed it.
#pragma once

#include <SDL.h>

namespace pel {

// -1 when the window system gives none (then the wait looks again every few milliseconds).
int window_event_fd(SDL_Window* window);

// False on an X server without a window manager that takes windows full screen (a bare
// Xvfb, an old manager): asked for it, such a server leaves the window as it was, while SDL
// goes on drawing for the whole screen's size.
bool window_manager_fills_screen(SDL_Window* window);

// From now on the window destroyed by another client (`xdotool windowclose`) counts as
// closed: the errors that SDL's requests on it get from then on are expected, and quiet.
void watch_for_window_destroyed(SDL_Window* window);

// True once the watched window is gone: from the error a request on it got, or from the
// window system's event, which is passed here.
bool window_destroyed(const SDL_Event& event);
bool window_destroyed();

// After the window is destroyed here, before SDL's video ends: the errors still due for a
// window that was gone arrive while they are expected.
void settle_destroyed_window();

}  // namespace pel
