// SPDX-License-Identifier: MIT
#include "standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pel {

void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open returns the lowest free number, and the loop has already filled those below, so it
    // gives fd itself.
    const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

bool standard_output_failed(const OutputFailureTexts& texts, int known_error) {
  const int error = std::fflush(stdout) != 0 ? errno : known_error;
  // The error flag outlasts the write that set it, so an earlier loss is reported even when this
  // flush succeeds.
  if (!std::ferror(stdout)) return false;
  if (error != 0) {
    std::fprintf(stderr, texts.with_reason, std::strerror(error));
  } else {
    std::fputs(texts.without_reason, stderr);
  }
  return true;
}

}  // namespace pel
