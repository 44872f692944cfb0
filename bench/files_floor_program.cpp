// SPDX-License-Identifier: MIT
// The floor of what pelgrind must do with its two files, in a statically linked program
// that does nothing else: a working file of COUNT_BYTES bytes put in place of the old one
// by a rename and written, never flushed; then a picture of IMAGE_BYTES bytes written
// beside its name, flushed to the disk, renamed over the name, and its folder flushed, so
// that a power cut leaves the old picture or the new one, whole.
//
//   files_floor_program COUNT_FILE COUNT_BYTES IMAGE_FILE IMAGE_BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Records of one digit, as most of a picture's are.
std::vector<char> records(std::size_t size) {
  std::vector<char> text(size);
  for (std::size_t i = 0; i < size; ++i) text[i] = "1\r\n"[i % 3];
  return text;
}

// Writes size bytes into a new file beside name and renames it over name; with flush, the
// file reaches the disk before its name and the folder after.
bool replace(const char* name, std::size_t size, bool flush) {
  char temporary[4096];
  if (std::snprintf(temporary, sizeof temporary, ".%s.floor", name) >= int{sizeof temporary}) {
    return false;
  }
  ::unlink(temporary);  // left by an interrupted run
  const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const std::vector<char> text = records(size);
  bool ok = true;
  if (!flush) ok = ::rename(temporary, name) == 0;  // in place at once, as the count file
  ok = ok && write_all(fd, text.data(), text.size());
  if (flush) ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (flush) {
    ok = ok && ::rename(temporary, name) == 0;
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && folder >= 0 && ::fsync(folder) == 0;
    if (folder >= 0) ::close(folder);
  }
  if (!ok) ::unlink(temporary);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s COUNT_FILE COUNT_BYTES IMAGE_FILE IMAGE_BYTES\n", argv[0]);
    return 2;
  }
  const bool ok = replace(argv[1], std::strtoul(argv[2], nullptr, 10), false) &&
                  replace(argv[3], std::strtoul(argv[4], nullptr, 10), true);
  if (!ok) std::perror("files_floor_program");
  return ok ? 0 : 1;
}
