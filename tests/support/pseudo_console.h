// A pseudo-terminal as the console of the test process: while a PseudoConsole is attached,
// standard input and output are its terminal, and the test types keys and reads what was
// shown on the other side, as a user at that terminal would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

namespace pel::testing {

class PseudoConsole {
 public:
  PseudoConsole() {
    user_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (user_ < 0 || ::grantpt(user_) != 0 || ::unlockpt(user_) != 0) return;
    terminal_ = ::open(::ptsname(user_), O_RDWR | O_NOCTTY);
  }
  ~PseudoConsole() {
    detach();
    for (int fd : {terminal_, user_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  PseudoConsole(const PseudoConsole&) = delete;
  PseudoConsole& operator=(const PseudoConsole&) = delete;

  // Whether the pseudo-terminal could be opened.
  bool opened() const { return user_ >= 0 && terminal_ >= 0; }

  // Makes the terminal standard input and output, until detach().
  void attach() {
    if (!opened() || attached()) return;
    std::fflush(stdout);
    saved_in_ = ::dup(STDIN_FILENO);
    saved_out_ = ::dup(STDOUT_FILENO);
    ::dup2(terminal_, STDIN_FILENO);
    ::dup2(terminal_, STDOUT_FILENO);
  }

  // Puts the standard input and output of before attach() back.
  void detach() {
    if (!attached()) return;
    std::fflush(stdout);
    ::dup2(saved_in_, STDIN_FILENO);
    ::dup2(saved_out_, STDOUT_FILENO);
    ::close(saved_in_);
    ::close(saved_out_);
    saved_in_ = saved_out_ = -1;
  }

  // Types keys at the terminal; true when all of them went in.
  bool type(std::string_view keys) {
    return ::write(user_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }

  // Waits until the terminal has input for the program to read.
  void wait_for_input() const {
    pollfd waiting{terminal_, POLLIN, 0};
    while (::poll(&waiting, 1, -1) < 0 && errno == EINTR) {
    }
  }

  // Detaches, closes the terminal and returns everything it showed. The terminal's side
  // closed, the user's side reads every byte written there and then ends, so nothing shown
  // is missed however late the terminal passes it on.
  std::string shown() {
    detach();
    if (terminal_ >= 0) ::close(terminal_);
    terminal_ = -1;
    std::string text;
    char chunk[256];
    for (;;) {
      const ssize_t n = ::read(user_, chunk, sizeof chunk);
      if (n > 0) {
        text.append(chunk, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return text;  // EIO: nothing more will come
      }
    }
  }

 private:
  bool attached() const { return saved_in_ >= 0; }

  int user_ = -1;      // the side the test types on and reads from
  int terminal_ = -1;  // the side the program sees as its terminal
  int saved_in_ = -1;
  int saved_out_ = -1;
};

}  // namespace pel::testing
