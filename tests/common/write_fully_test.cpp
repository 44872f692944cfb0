// SPDX-License-Identifier: MIT
// Writing a whole buffer: interrupted, partial and would-block writes go on until every
// byte is out, failures come back as their errno, and errno itself is left alone.
#include "write_fully.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace pel {
namespace {

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 4096);
  return bytes;
}

// Reads the pipe until its writer closes it, slowly at first so that the writer finds it
// full and is interrupted or held up while it waits.
std::string read_until_closed(int fd) {
  std::string out;
  char chunk[4096];
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, n);
  return out;
}

void on_alarm(int) {}

TEST(WriteFully, InterruptedAndPartialWritesLoseNothing) {
  // A timer signal without SA_RESTART, every millisecond, while 4 MB go through a pipe.
  struct sigaction action {
  }, old_action{};
  action.sa_handler = on_alarm;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &action, &old_action), 0);
  const itimerval every_ms{{0, 1000}, {0, 1000}}, off{};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_ms, nullptr), 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string received;
  std::thread reader([&] { received = read_until_closed(fds[0]); });
  const std::string bytes = pattern(std::size_t{4} << 20);
  const int result = write_fully(fds[1], bytes.data(), bytes.size());
  setitimer(ITIMER_REAL, &off, nullptr);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  sigaction(SIGALRM, &old_action, nullptr);

  EXPECT_EQ(result, 0);
  EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
}

TEST(WriteFully, DescriptorThatWouldBlockIsWaitedOn) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  std::string received;
  std::thread reader([&] {
    const int flags = fcntl(fds[0], F_GETFL);
    fcntl(fds[0], F_SETFL, flags & ~O_NONBLOCK);
    received = read_until_closed(fds[0]);
  });
  const std::string bytes = pattern(std::size_t{1} << 20);  // far more than the pipe holds
  EXPECT_EQ(write_fully(fds[1], bytes), 0);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
}

TEST(WriteFully, FailuresGiveTheirErrnoAndLeaveErrnoAlone) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // no reader: EPIPE (SIGPIPE ignored for the test)
  struct sigaction ignore {
  }, old_action{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old_action);

  errno = EDOM;
  EXPECT_EQ(write_fully(full, "x"), ENOSPC);
  EXPECT_EQ(write_fully(fds[1], "x"), EPIPE);
  EXPECT_EQ(write_fully(-1, "x"), EBADF);
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(write_fully(-1, ""), 0);  // nothing to write is no failure

  sigaction(SIGPIPE, &old_action, nullptr);
  close(fds[1]);
  close(full);
}

}  // namespace
}  // namespace pel
