// SPDX-License-Identifier: MIT
// Keeps the user's terminal safe while a program has changed it. The modes found at the
// change are saved, and put back, with the cursor shown and the main screen restored, on
// every way out: a normal end, exit(), and every signal whose default action ends the
// program (blocked_signals.h lists them), a fault's as well as one sent from outside. The
// file named by remove_on_signal() goes first. The signal then ends the program as it would
// have without the guard (the default action, raised again), so a shell sees the program
// killed by it; a signal ignored at the start stays ignored. Ctrl-Z hands the terminal back
// as it was and fg takes it over again.
//
// A background job (one outside the terminal's foreground process group) never touches the
// terminal: the change waits until the program is in the foreground, and a job sent to the
// background with bg leaves the terminal to the shell until fg brings it back.
//
// The programs change the terminal only through a KeyWatch (console.h), which opens and
// ends the span with terminal_want() and terminal_release().
#pragma once

#include <string>

namespace pel {

// Installs the signal handlers and the exit hook; call once, early in main().
void terminal_guard_install();

// Text written to the terminal on taking it over (for example to enter the alternate screen
// and hide the cursor) and on handing it back. Both must stay valid while the span lasts;
// null writes nothing.
struct ScreenSequences {
  const char* enter = nullptr;
  const char* leave = nullptr;
};

// False only for a background job on the terminal on fd. A terminal that does not control
// the program (or that has no foreground process group) stops nobody, so it counts as in
// front.
bool terminal_in_foreground(int fd);

// Opens the span in which the terminal on fd is to be in non-canonical input without echo
// (signals stay on) and to show screen.enter. Returns false, changing nothing, when fd is
// not a terminal or a span is already open. The terminal is not taken over yet: see
// terminal_take_if_foreground().
bool terminal_want(int fd, ScreenSequences screen);

// Takes the terminal over when a span is open, the terminal is not yet taken and the
// program is in the foreground; returns whether the terminal is taken now. With
// typed_ahead, what standard input (the same terminal) already holds as whole lines is read
// into it first, each end-of-input mark as the terminal's end-of-input character: once
// canonical input is off, such a mark would read as a zero byte.
bool terminal_take_if_foreground(std::string* typed_ahead = nullptr);

// True while the terminal is taken over.
bool terminal_taken();

// Ends the span: hands the terminal back as it was found, if it was taken. Safe to call
// more than once.
void terminal_release();

// True once after each time the terminal was taken over: when the span began in the
// foreground, on coming to the foreground, and again after a stop (Ctrl-Z, fg).
bool terminal_take_resumed();

}  // namespace pel
