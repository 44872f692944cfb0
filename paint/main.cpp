// SPDX-License-Identifier: MIT
// pelpaint: shows an image file written by pelgrind on an emulated 320 x 200 four-colour
// screen, first in palette 0 and then in palette 1, one key each.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

#include "memory_display.h"
#include "messages.h"
#include "record_file.h"
#include "window_display.h"
#include "standard_streams.h"
#include "terminal_display.h"
#include "terminal_guard.h"
#include "viewer.h"

namespace {

constexpr int exit_failure = 1;

// Console output that never reached its destination is a failure like any other.
int finish(int status) {
  const bool failed =
      pel::standard_output_failed({pel::text::output_error_reason, pel::text::output_error});
  return failed ? exit_failure : status;
}

// A folder opens on this system but holds no records; it is no image file.
int open_image_file(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A window where there is a window system, else the terminal, else memory only.
std::unique_ptr<pel::Display> open_display() {
  if (auto window = pel::open_window_display()) return window;
  if (isatty(STDOUT_FILENO)) return pel::open_terminal_display();
  return pel::open_memory_display();
}

}  // namespace

int main(int argc, char** argv) {
  pel::keep_standard_descriptors();
  pel::terminal_guard_install();
  // Past a file-size limit a screenshot's write fails with EFBIG, and the file is removed,
  // instead of the signal ending the program with the terminal or window as it was.
  std::signal(SIGXFSZ, SIG_IGN);

  if (argc < 2) {
    std::printf(pel::text::argument_count, std::max(argc - 1, 0));
    std::fputs(pel::text::usage, stdout);
    return finish(exit_failure);
  }
  const char* name = argv[1];
  const int fd = open_image_file(name);
  if (fd < 0) {
    std::printf(pel::text::open_input_error, name);
    return finish(exit_failure);
  }
  pel::RecordReader image(fd);
  const std::optional<pel::ImageSize> size = pel::read_image_size(image);
  if (!size) {
    std::printf(pel::text::invalid_size, name);
    return finish(exit_failure);
  }

  const std::unique_ptr<pel::Display> display = open_display();
  pel::Video video;
  video.display = display.get();
  pel::VideoReadWait wait(video);
  image.wait_with(&wait);
  pel::draw_image(image, video, *size);
  pel::show_in_both_palettes(video);
  return finish(0);
}
