#include "console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "write_fully.h"

namespace pel {
namespace {

// Set by the KeyWatch that lives now, when it watches the terminal of standard input.
bool watching_terminal = false;
cc_t erase_char = 0x7f;
cc_t kill_char = 0x15;
cc_t eof_char = 0x04;

// One byte of standard input; false at the end of input or on a failed read (a terminal
// that went away reads as EIO and must end the wait, not spin on it).
bool read_byte(unsigned char& c) {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Echo that cannot be shown changes nothing about the line read.
void echo(const char* text, std::size_t length) { write_fully(STDIN_FILENO, text, length); }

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
    if (c == erase_char || c == 0x08 || c == 0x7f) {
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
  termios modes{};
  const bool input = terminal_fd == STDIN_FILENO;
  if (input && tcgetattr(STDIN_FILENO, &modes) == 0) {
    erase_char = modes.c_cc[VERASE];
    kill_char = modes.c_cc[VKILL];
    eof_char = modes.c_cc[VEOF];
  }
  changed_ = terminal_enter_raw(terminal_fd, screen);
  watching_terminal = changed_ && input;
}

KeyWatch::~KeyWatch() {
  if (!changed_) return;
  terminal_restore();
  watching_terminal = false;
}

bool console_key_waiting() {
  if (!watching_terminal) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  // A hung-up terminal also ends the work: the read that follows sees the end of input.
  return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void console_read_line() {
  if (watching_terminal) {
    read_terminal_line();
    return;
  }
  unsigned char c = 0;
  while (read_byte(c) && c != '\n') {
  }
}

int console_wait_key() {
  unsigned char c = 0;
  return read_byte(c) ? c : -1;
}

ConsoleEvent console_wait_key_or(int other_fd, int timeout_ms) {
  pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {other_fd, POLLIN, 0}};
  const nfds_t count = other_fd >= 0 ? 2 : 1;
  const int r = ::poll(p, count, timeout_ms < 0 ? -1 : timeout_ms);
  if (r < 0) return {errno == EINTR ? ConsoleWait::interrupted : ConsoleWait::end_of_input};
  if (r == 0) return {ConsoleWait::timed_out};
  if (p[0].revents != 0) {
    // A hang-up or an error shows as the end of input on the read.
    unsigned char c = 0;
    if (read_byte(c)) return {ConsoleWait::key, c};
    return {ConsoleWait::end_of_input};
  }
  return {ConsoleWait::other_ready};
}

}  // namespace pel
