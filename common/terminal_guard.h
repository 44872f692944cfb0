// Keeps the user's terminal safe while a program has changed it. The modes found at the
// change are saved, and put back, with the cursor shown and the main screen restored, on
// every way out: a normal end, exit(), SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (which
// then end the program with status 128 + signal number; one ignored at start stays
// ignored). Ctrl-Z hands the terminal back as it was and fg takes it over again.
//
// The programs change the terminal only through a KeyWatch (console.h), which calls
// terminal_enter_raw() and terminal_restore() for exactly the span it lives.
#pragma once

namespace pel {

// Installs the signal handlers and the exit hook; call once, early in main().
void terminal_guard_install();

// Text written to the terminal on taking it over (for example to enter the alternate screen
// and hide the cursor) and on handing it back. Both must stay valid while the terminal is
// changed; null writes nothing.
struct ScreenSequences {
  const char* enter = nullptr;
  const char* leave = nullptr;
};

// Switches the terminal on fd to non-canonical input without echo (signals stay on) and
// writes screen.enter. Returns false, changing nothing, when fd is not a terminal or the
// terminal is already changed.
bool terminal_enter_raw(int fd, ScreenSequences screen);

// Hands the terminal back as it was found. Safe to call more than once.
void terminal_restore();

// True once after the terminal was taken over again following a stop (Ctrl-Z, fg).
bool terminal_take_resumed();

}  // namespace pel
