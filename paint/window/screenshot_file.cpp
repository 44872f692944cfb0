// SPDX-License-Identifier: MIT
#include "screenshot_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "picture_geometry.h"
#include "png_image.h"

namespace pel {

std::string save_screenshot(const Screen& screen) {
  RgbImage image;
  for (int number = 1; number <= 999; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "pelpaint-%03d.png", number);
    // O_EXCL makes the check for a free name and the creation one step, so another program cannot
    // slip a file in between.
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Only a taken name moves on to the next number; an unwritable folder fails at once.
      if (errno == EEXIST) continue;
      return {};
    }
    render_pels(screen, image);
    const bool written = write_png(fd, image, {.compression_level = 9, .cga_pel_shape = true}) == 0;
    // Closed even after a failed write; a failed close also counts as not saved.
    const bool closed = ::close(fd) == 0;
    if (written && closed) return name;
    ::unlink(name);  // a partial picture helps nobody
    return {};
  }
  return {};
}

}  // namespace pel
