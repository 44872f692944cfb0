// SPDX-License-Identifier: MIT
// pelpng: writes the picture of an image file from pelgrind as a PNG file, each pel in the
// colour pelpaint's screen shows for it, at full size or reduced.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "arguments.h"
#include "messages.h"
#include "pel_reader.h"
#include "png_picture.h"
#include "replaced_file.h"
#include "screen_colours.h"
#include "standard_streams.h"
#include "task_pool.h"
#include "terminal_guard.h"

#ifndef PELPNG_VERSION
#define PELPNG_VERSION "unknown"
#endif

namespace {

constexpr int exit_file_error = 1;
constexpr int exit_usage = 2;

constexpr std::size_t block_bytes = std::size_t{1} << 19;

int usage_error(const std::string& problem) {
  std::fprintf(stderr, pel::png_text::usage_error, problem.c_str());
  std::fputs(pel::png_text::usage_line, stderr);
  std::fputs(pel::png_text::try_help, stderr);
  return exit_usage;
}

// Text on standard output (--help, --version) that never arrived is a failure too.
int finish_text() {
  const bool failed = pel::standard_output_failed(
      {"pelpng: write error on standard output: %s\n", "pelpng: write error on standard output\n"});
  return failed ? exit_file_error : 0;
}

int file_error(const char* text, const char* name, int error) {
  std::fprintf(stderr, text, name, std::strerror(error));
  return exit_file_error;
}

// The image file, or standard input for "-"; -1 with errno set when it cannot be read. A
// folder opens on this system but holds no records.
int open_image_file(const std::string& name) {
  const int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    if (fd != STDIN_FILENO) ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

int convert(const pel::PngArguments& a) {
  const char* image_name =
      a.image_file == "-" ? pel::png_text::standard_input : a.image_file.c_str();
  const char* png_name = a.png_file == "-" ? pel::png_text::standard_output : a.png_file.c_str();

  const int in = open_image_file(a.image_file);
  if (in < 0) return file_error(pel::png_text::read_error, image_name, errno);

  pel::ReplacedFile png;
  if (a.png_file == "-") {
    if (::isatty(STDOUT_FILENO)) {
      std::fputs(pel::png_text::terminal_output, stderr);
      return exit_file_error;
    }
    png.fd = STDOUT_FILENO;
  } else {
    struct stat image {};
    const bool have_image = ::fstat(in, &image) == 0 && S_ISREG(image.st_mode);
    png = pel::create_replaced_file(a.png_file.c_str(), have_image ? &image : nullptr);
    if (png.fd < 0) {
      if (errno == EINVAL) {
        std::fprintf(stderr, pel::png_text::same_file, png_name);
        return exit_file_error;
      }
      return file_error(pel::png_text::write_error, png_name, errno);
    }
  }
  auto fail = [&](int status) {
    if (png.fd != STDOUT_FILENO) {
      ::close(png.fd);
      pel::discard_replaced_file(png);
    }
    return status;
  };

  try {
    // Every thread holds a block or a stripe of up to a megabyte while it works, so their
    // number is bounded too: 16 read and compress faster than the page cache copies.
    const unsigned threads = std::min(pel::available_processors(), 16u);
    // Enough blocks and stripes on their way to keep every thread busy, and no more: each
    // holds up to half a megabyte.
    const std::size_t ahead = threads + 2;
    // The tasks read the colour numbers: they outlive the pool.
    const pel::ColourNumbers numbers = pel::colour_numbers_on_cleared_screen();
    pel::TaskPool pool(threads);
    pel::PngWritten written;
    {
      pel::PelReader reader(in, pool, numbers, block_bytes, ahead);
      const std::optional<pel::PictureSize> size = reader.read_size();
      if (!size) return fail(file_error(pel::png_text::read_error, image_name, reader.error()));
      if (size->xdots < 1 || size->xdots > 32767 || size->ydots < 1 || size->ydots > 32767) {
        std::fprintf(stderr, pel::png_text::bad_size, image_name,
                     static_cast<long long>(size->xdots), static_cast<long long>(size->ydots));
        return fail(exit_file_error);
      }
      pel::PngPicture picture;
      picture.xdots = static_cast<int>(size->xdots);
      picture.ydots = static_cast<int>(size->ydots);
      picture.palette = a.palette;
      picture.width = a.width;
      picture.stripes_ahead = ahead;
      written = pel::write_png_picture(picture, reader, pool, png.fd);
      if (written.read_failed) {
        return fail(file_error(pel::png_text::read_error, image_name, reader.error()));
      }
    }
    if (written.write_error != 0) {
      return fail(file_error(pel::png_text::write_error, png_name, written.write_error));
    }
    if (png.fd == STDOUT_FILENO) return 0;
    // Linux closes the file even when close is interrupted.
    if (::close(png.fd) != 0 && errno != EINTR) {
      const int error = errno;
      pel::discard_replaced_file(png);
      return file_error(pel::png_text::write_error, png_name, error);
    }
    if (!pel::install_replaced_file(png)) {
      return file_error(pel::png_text::write_error, png_name, errno);
    }
    return 0;
  } catch (const std::system_error& e) {
    std::fprintf(stderr, pel::png_text::no_thread, e.code().message().c_str());
    return fail(exit_file_error);
  } catch (const std::bad_alloc&) {
    std::fputs(pel::png_text::no_memory, stderr);
    return fail(exit_file_error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, pel::png_text::failure, e.what());
    return fail(exit_file_error);
  }
}

}  // namespace

int main(int argc, char** argv) {
  pel::keep_standard_descriptors();
  pel::terminal_guard_install();  // a signal removes the half-written file on its way out
  // Past a file-size limit a write fails with EFBIG and is reported like any other.
  std::signal(SIGXFSZ, SIG_IGN);
  // The blocks and stripes on their way are freed and made again all the time: kept in the
  // heap, their pages are not faulted in anew each time.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Each heap keeps the most it ever held: a few shared by all threads keep that total low.
  mallopt(M_ARENA_MAX, 4);

  const pel::ArgumentsRead read = pel::read_png_arguments(argc, argv);
  if (!read.error.empty()) return usage_error(read.error);
  if (read.arguments.help) {
    std::fputs(pel::png_text::help, stdout);
    return finish_text();
  }
  if (read.arguments.version) {
    std::printf(pel::png_text::version, PELPNG_VERSION);
    return finish_text();
  }
  return convert(read.arguments);
}
