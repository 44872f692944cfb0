// pelgrind: computes the Mandelbrot set over a region of the complex plane, prints a
// statistical summary and writes an image file of colour codes for pelpaint.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "arguments.h"
#include "bands.h"
#include "console.h"
#include "messages.h"
#include "record_file.h"
#include "run_files.h"
#include "run_record.h"
#include "scan.h"
#include "summary.h"
#include "terminal_guard.h"

namespace {

constexpr int exit_failure = 1;

void print_usage() {
  for (const char* line : pel::text::usage) std::fputs(line, stdout);
}

// Console output that never reached its destination is a failure like any other: one line
// on standard error, and the run goes no further than the phase that found it.
// known_error is the errno of a failed write seen earlier, or 0.
bool console_output_failed(int known_error = 0) {
  const int error = std::fflush(stdout) != 0 ? errno : known_error;
  if (!std::ferror(stdout)) return false;
  if (error != 0) {
    std::fprintf(stderr, "pelgrind: write error on standard output: %s\n", std::strerror(error));
  } else {
    std::fputs("pelgrind: write error on standard output\n", stderr);
  }
  return true;
}

int finish(int status) { return console_output_failed() ? exit_failure : status; }

// A descriptor 0, 1 or 2 left closed by the caller would be taken by the first file opened,
// and console text would land in the count file. Each is opened on /dev/null the other way
// round instead: reading it meets the end of input, writing it fails and is reported.
void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

int fail_open(const char* format, const char* name) {
  std::printf(format, name);
  return finish(exit_failure);
}

}  // namespace

int main(int argc, char** argv) {
  keep_standard_descriptors();
  pel::terminal_guard_install();
  pel::RunRecord record;

  const pel::ArgumentCheck check = pel::read_arguments(argc, argv, record);
  if (check == pel::ArgumentCheck::too_few) {
    std::printf(pel::text::argument_count, argc);
    print_usage();
    return finish(exit_failure);
  }
  if (check != pel::ArgumentCheck::ok) {
    const bool xdots = check == pel::ArgumentCheck::xdots_out_of_range;
    std::printf(pel::text::argument_value, argv[xdots ? 3 : 4]);
    print_usage();
    return finish(exit_failure);
  }

  const int count_out = pel::create_count_file();
  if (count_out < 0) return fail_open(pel::text::open_output_error, pel::text::count_file_name);

  {
    pel::RecordWriter counts(count_out);
    pel::console_begin_key_watch();
    errno = 0;
    const pel::ScanEnd end = pel::run_scan(record, counts);
    const int scan_error = end == pel::ScanEnd::console_failed ? errno : 0;
    if (end == pel::ScanEnd::write_failed || !counts.finish()) {
      pel::console_end();
      return fail_open(pel::text::write_error, pel::text::count_file_name);
    }
    // Nobody would see the prompt: do not wait at it.
    if (console_output_failed(scan_error)) {
      pel::console_end();
      return exit_failure;
    }
    pel::run_summary(record);
    if (console_output_failed()) return exit_failure;
  }

  const int count_in = pel::open_count_file_for_reading();
  if (count_in < 0) return fail_open(pel::text::open_input_error, pel::text::count_file_name);
  pel::RecordReader counts(count_in);

  const int image_out = pel::create_image_file(record.out_file.c_str(), count_in);
  if (image_out < 0) return fail_open(pel::text::open_output_error, record.out_file.c_str());
  pel::RecordWriter image(image_out);
  const bool banded = pel::run_banding(record, counts, count_in, image, image_out);
  if (!image.finish() || !banded) return fail_open(pel::text::write_error, record.out_file.c_str());
  return finish(0);
}
