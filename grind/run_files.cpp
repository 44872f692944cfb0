#include "run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "messages.h"

namespace pel {

int create_count_file() {
  return ::open(text::count_file_name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int open_count_file_for_reading() {
  return ::open(text::count_file_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

int create_image_file(const char* name, int count_fd) {
  // Open without truncating first, so that the count file survives a refusal.
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat image {
  }, counts{};
  if (::fstat(fd, &image) != 0 || ::fstat(count_fd, &counts) != 0 ||
      (image.st_dev == counts.st_dev && image.st_ino == counts.st_ino)) {
    ::close(fd);
    return -1;
  }
  if (S_ISREG(image.st_mode) && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace pel
