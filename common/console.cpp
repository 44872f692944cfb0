// SPDX-License-Identifier: MIT
#include "console.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "terminal_keys.h"
#include "write_fully.h"

namespace pel {
namespace {

// Set by the KeyWatch that lives now, when it watches the terminal of standard input.
bool watching_input = false;
cc_t erase_char = 0x7f;
cc_t kill_char = 0x15;
cc_t eof_char = 0x04;

// Console input already taken from standard input but not yet by the program: keys the
// key test found, in the order they came.
std::string typed_ahead;
bool input_ended = false;  // standard input met its end, or the terminal went away

constexpr unsigned char escape = 0x1B;
// The bytes of one key press come together; a lone Escape key is not kept waiting long.
constexpr int rest_of_key_press_ms = 50;

// Two descriptors on one terminal: the same device, or both the controlling terminal
// (standard input may be /dev/tty while standard output names the terminal itself).
bool same_terminal(int a, int b) {
  if (!isatty(a) || !isatty(b)) return false;
  struct stat sa {
  }, sb{};
  if (fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev) return true;
  const pid_t session = tcgetsid(a);
  return session != -1 && session == tcgetsid(b);
}

bool take_over_input() { return terminal_take_if_foreground(&typed_ahead); }

// One byte of console input; false at the end of input or on a failed read (a terminal
// that went away reads as EIO and must end the wait, not spin on it).
bool read_byte(unsigned char& c) {
  if (!typed_ahead.empty()) {
    c = static_cast<unsigned char>(typed_ahead.front());
    typed_ahead.erase(0, 1);
    return true;
  }
  if (input_ended) return false;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    input_ended = true;
    return false;
  }
}

// Takes in, without waiting, whatever the terminal holds now.
void take_waiting_input() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
  char bytes[256];
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, bytes, sizeof bytes);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    typed_ahead.append(bytes, static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EAGAIN) {
    input_ended = true;  // a hung-up terminal: the read that follows sees the end of input
  }
}

// Echo goes to standard output, which is the same terminal whenever the line editor runs
// (standard input may be open read-only, as with `< /dev/tty`). While a stop has handed
// the terminal back, it echoes by itself. Echo that cannot be shown changes nothing.
void echo(const char* text, std::size_t length) {
  if (terminal_taken()) write_fully(STDOUT_FILENO, text, length);
}

void erase_last(std::string& typed) {
  // Take back one whole character, UTF-8 continuation bytes included.
  while (!typed.empty()) {
    const unsigned char c = static_cast<unsigned char>(typed.back());
    typed.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
  echo("\b \b", 3);
}

// A small line editor for the terminal in non-canonical mode: the keys that stopped the
// scan are already waiting and show up first, exactly as if typed now.
void read_terminal_line() {
  std::string typed;
  unsigned char c = 0;
  while (read_byte(c)) {
    if (c == '\n' || c == '\r') {
      echo("\n", 1);
      return;
    }
    if (c == escape) {
      // A cursor or function key: its whole sequence goes, and nothing of it shows.
      PcKeys dropped;
      add_console_key(c, dropped);
    } else if (c == erase_char || c == 0x08 || c == 0x7f) {
      if (!typed.empty()) erase_last(typed);
    } else if (c == kill_char) {
      while (!typed.empty()) erase_last(typed);
    } else if (c == eof_char) {
      if (typed.empty()) return;  // end of input on an empty line counts as Return
    } else if (c >= 0x20 || c == '\t') {
      if (typed.size() < 4096) typed.push_back(static_cast<char>(c));
      echo(reinterpret_cast<const char*>(&c), 1);
    }
  }
}

}  // namespace

KeyWatch::KeyWatch(int terminal_fd, ScreenSequences screen) {
  const bool input = same_terminal(terminal_fd, STDIN_FILENO);
  // Keys on a terminal whose screen shows something else (a pager, a file being written)
  // are left to the terminal as it is.
  if (terminal_fd == STDIN_FILENO && !same_terminal(STDIN_FILENO, STDOUT_FILENO)) return;
  if (!terminal_want(terminal_fd, screen)) return;
  changed_ = true;
  input_ = input;
  termios modes{};
  if (input && tcgetattr(STDIN_FILENO, &modes) == 0) {
    erase_char = modes.c_cc[VERASE];
    kill_char = modes.c_cc[VKILL];
    eof_char = modes.c_cc[VEOF];
  }
  watching_input = input;
  active();  // at once, when the program is in front
}

KeyWatch::~KeyWatch() {
  if (!changed_) return;
  terminal_release();
  watching_input = false;
}

bool KeyWatch::active() {
  if (!changed_) return false;
  return watching_input ? take_over_input() : terminal_take_if_foreground();
}

bool console_key_waiting() {
  if (!watching_input || !take_over_input()) return false;
  take_waiting_input();
  if (input_ended) return true;
  for (const char c : typed_ahead) {
    if (static_cast<cc_t>(c) != eof_char) return true;
  }
  return false;
}

void console_read_line() {
  if (watching_input && terminal_taken()) {
    read_terminal_line();
    return;
  }
  // Not in front (a background job reading its terminal is stopped until fg, as any
  // program is): the line comes as the terminal gives it, so the modes stay as they are.
  if (watching_input) {
    terminal_release();
    watching_input = false;
  }
  unsigned char c = 0;
  while (read_byte(c) && c != '\n') {
  }
}

int console_wait_key() {
  unsigned char c = 0;
  return read_byte(c) ? c : -1;
}

void add_console_key(int first, PcKeys& keys) {
  if (!isatty(STDIN_FILENO)) {
    keys.add(first);
    return;
  }
  const NextByte next_byte = [] {
    const ConsoleEvent event = console_wait_key_or(-1, rest_of_key_press_ms);
    return event.what == ConsoleWait::key ? event.key : -1;
  };
  add_terminal_key(first, next_byte, keys);
}

ConsoleEvent console_wait_key_or(int other_fd, int timeout_ms) {
  unsigned char c = 0;
  if (!typed_ahead.empty() && read_byte(c)) return {ConsoleWait::key, c};
  if (input_ended) return {ConsoleWait::end_of_input};
  pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {other_fd, POLLIN, 0}};
  const nfds_t count = other_fd >= 0 ? 2 : 1;
  const int r = ::poll(p, count, timeout_ms < 0 ? -1 : timeout_ms);
  if (r < 0) return {errno == EINTR ? ConsoleWait::interrupted : ConsoleWait::end_of_input};
  if (r == 0) return {ConsoleWait::timed_out};
  if (p[0].revents != 0) {
    // A hang-up or an error shows as the end of input on the read.
    if (read_byte(c)) return {ConsoleWait::key, c};
    return {ConsoleWait::end_of_input};
  }
  return {ConsoleWait::other_ready};
}

}  // namespace pel
