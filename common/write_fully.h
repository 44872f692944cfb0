// SPDX-License-Identifier: MIT
// Writing a whole buffer to a descriptor, the one way every file, pipe and terminal in both
// programs is written: interrupted and partial writes go on with what is left, and a
// descriptor that would block is waited on, so the buffer goes out as if by a blocking
// write. Async-signal-safe (write and poll only, errno left as it was found), so the
// terminal guard's signal handlers use it too.
#pragma once

#include <cstddef>
#include <string_view>

namespace pel {

// Returns 0 once every byte is written, else the errno of the write that failed.
int write_fully(int fd, const void* bytes, std::size_t size) noexcept;

inline int write_fully(int fd, std::string_view text) noexcept {
  return write_fully(fd, text.data(), text.size());
}

}  // namespace pel
