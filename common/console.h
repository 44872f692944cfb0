// SPDX-License-Identifier: MIT
// Console services of both programs, on top of standard input.
//
// While a KeyWatch lives, a terminal takes keys one at a time without Enter and without
// echo; console_key_waiting() uses nothing up: what was typed stays console input, in
// order, for the next line read or key wait. When standard input is not a
// terminal (a pipe, a file, /dev/null) no key is ever waiting during work, and reads take
// bytes of the stream; the end of input counts as Return or as a key.
#pragma once

#include <unistd.h>

#include "pc_keys.h"
#include "terminal_guard.h"

namespace pel {

// The span in which a program watches keys: from its making to its end, the terminal on
// terminal_fd (standard input, or the terminal a picture is drawn on) takes input without
// Enter and without echo, and its screen shows what screen.enter sets up; at its end, as on
// every way out of the program, the terminal is handed back as it was. One at a time.
//
// Keys are watched on standard input only when standard output is the same terminal: a
// program whose output goes to a pager or a file leaves the terminal's modes to whoever
// shows that output. Without a terminal it changes nothing. A background job takes the
// terminal over only once it comes to the foreground (fg).
class KeyWatch {
 public:
  explicit KeyWatch(int terminal_fd = STDIN_FILENO, ScreenSequences screen = {});
  ~KeyWatch();
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;

  // True while the terminal is taken over; when it is not (yet), as in a background job,
  // first takes it over if the program is in the foreground now.
  bool active();
  // True when this watch will take the terminal over whenever the program is in front.
  bool wants_terminal() const { return changed_; }
  // True when the keys come from the watched terminal (standard input is that terminal).
  bool takes_keys() const { return changed_ && input_; }

 private:
  bool changed_ = false;  // this watch may change the terminal and hands it back
  bool input_ = false;
};

// How often, in milliseconds, a program in the background looks whether fg has brought it
// to the front (for a shell that sends no SIGCONT then).
inline constexpr int background_look_ms = 250;

// Returns at once: true when at least one character of console input is waiting (never
// without a KeyWatch that holds the terminal of standard input). The terminal's
// end-of-input character (Ctrl-D) is no key: it stays in the input as its end.
bool console_key_waiting();

// Reads one line up to and including Return and discards it; the end of input on an empty
// line counts as Return. On a watched terminal, what was typed ahead shows as if typed at
// the prompt, erasing works as usual, and cursor and function keys are dropped whole.
void console_read_line();

// Takes exactly one character of console input without echo and returns it, or -1 at the
// end of input.
int console_wait_key();

// What ended console_wait_key_or().
enum class ConsoleWait { key, end_of_input, timed_out, other_ready, interrupted };

struct ConsoleEvent {
  ConsoleWait what = ConsoleWait::timed_out;
  int key = -1;  // the character taken, when what is ConsoleWait::key
};

// Waits at most timeout_ms (negative: without limit) for a character of console input or for
// other_fd (ignored when negative) to become readable, and takes the character when one came
// first. A signal caught meanwhile ends the wait with ConsoleWait::interrupted, so the caller
// can react to it (a resized terminal, a resumed program) and wait again. Reads standard
// input whether or not a KeyWatch lives; characters already taken in (by the key test, or
// when the watch began) come first, at once.
ConsoleEvent console_wait_key_or(int other_fd, int timeout_ms);

// Adds the characters of the key press that began with `first`, a byte just taken from
// console input: on a terminal the rest of its sequence is read from there too; from a pipe
// or a file every byte is a character of its own.
void add_console_key(int first, PcKeys& keys);

}  // namespace pel
