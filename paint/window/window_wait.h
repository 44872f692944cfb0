// SPDX-License-Identifier: MIT
// The window's waits. Where the window system gives the fd its events arrive on, that is
// watched rather than waiting in SDL: while SDL waits, each event it reads sends a wake-up
// message to the window over a second connection, and one still on its way when the window
// closes ends the program with X's BadWindow error. Every wait begins with the events
// already read handled, so the fd tells the truth; the events it announces are read by the
// caller's next look (SDL_PollEvent).
#pragma once

namespace pel {

// How long a wait may last where it would wait without limit: without limit when the
// window system gives an fd (event_fd, -1 when none), else a few milliseconds, after which
// the caller looks for events again.
int window_wait_limit_ms(int event_fd);

// Until the window system has something to tell, or timeout_ms (-1: no limit) has passed.
void wait_for_window_events(int event_fd, int timeout_ms);

// What ended a wait for a file and the window together.
enum class FileOrWindow { file, window, failed };

// Until fd has bytes to read or has ended (file), the window system has something to tell,
// timeout_ms has passed or a signal came (window: look at the events), or the wait failed.
FileOrWindow wait_for_file_or_window(int fd, int event_fd, int timeout_ms);

}  // namespace pel
