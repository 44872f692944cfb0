// SPDX-License-Identifier: MIT
// Files in memory for tests and fuzz targets: regular files as far as reads, writes and
// fstat go, gone as soon as they are closed.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace pel::testing {

// A file holding bytes, its offset at the start.
inline int memory_file(std::span<const char> bytes) {
  const int fd = memfd_create("pel-test", MFD_CLOEXEC);
  std::size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (fd < 0 || done < bytes.size() || ::lseek(fd, 0, SEEK_SET) != 0) {
    std::perror("memory file");
    std::abort();
  }
  return fd;
}

// Everything the file holds, whatever its offset.
inline std::string contents(int fd) {
  std::string bytes;
  char block[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, block, sizeof block, at);
    if (n <= 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
    at += n;
  }
  return bytes;
}

}  // namespace pel::testing
