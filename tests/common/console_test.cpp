// SPDX-License-Identifier: MIT
// The key watch on a real terminal (a pseudo-terminal): while it lives, input is taken
// without Enter and without echo and the screen sequences have been written; when it ends,
// the terminal's modes and screen are back as they were.
#include "console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace pel {
namespace {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    }
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  int slave() const { return slave_; }

  termios modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  // What the program wrote to the terminal so far.
  std::string output() const {
    std::string out;
    char chunk[256];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) break;
      out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::string(reinterpret_cast<const char*>(a.c_cc), NCCS) ==
             std::string(reinterpret_cast<const char*>(b.c_cc), NCCS);
}

TEST(KeyWatch, ChangesTheTerminalForExactlyItsSpan) {
  PseudoTerminal term;
  ASSERT_GE(term.slave(), 0);
  const termios before = term.modes();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  {
    const KeyWatch watch(term.slave(), {"<enter>", "<leave>"});
    const termios during = term.modes();
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(during.c_lflag & ISIG, 0u);  // Ctrl-C still interrupts
    EXPECT_EQ(during.c_cc[VMIN], 1);
    EXPECT_EQ(term.output(), "<enter>");
    {
      // A second watch while the first lives changes nothing, and ending it hands nothing
      // back.
      const KeyWatch nested(term.slave(), {"<again>", "<gone>"});
    }
    EXPECT_EQ(term.modes().c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(term.output(), "");
  }
  EXPECT_TRUE(same_modes(term.modes(), before));
  EXPECT_EQ(term.output(), "<leave>");
}

TEST(KeyWatch, WithoutATerminalChangesNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  { const KeyWatch watch(fds[1], {"<enter>", "<leave>"}); }
  close(fds[1]);
  char c;
  EXPECT_EQ(read(fds[0], &c, 1), 0);  // no screen sequence went into the pipe
  close(fds[0]);
}

}  // namespace
}  // namespace pel
