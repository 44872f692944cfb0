// SPDX-License-Identifier: MIT
#include "write_fully.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace pel {

int write_fully(int fd, const void* bytes, std::size_t size) noexcept {
  // A signal handler calling this may have interrupted code that has yet to read its errno.
  const int saved_errno = errno;
  const char* p = static_cast<const char*>(bytes);
  int error = 0;
  while (size > 0 && error == 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0) {
      error = EIO;  // nothing written and no reason given: it would never get further
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd out{fd, POLLOUT, 0};
      // Waits without a time limit; a hang-up or error also ends the poll, and the write is then
      // tried again.
      if (::poll(&out, 1, -1) < 0 && errno != EINTR) error = errno;
    } else if (errno != EINTR) {
      // EINTR leaves error at 0, so the loop repeats.
      error = errno;
    }
  }
  errno = saved_errno;
  return error;
}

}  // namespace pel
