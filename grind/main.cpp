// SPDX-License-Identifier: MIT
// pelgrind: computes the Mandelbrot set over a region of the complex plane, prints a
// statistical summary and writes an image file of colour codes for pelpaint.
#include <csignal>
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
#include "standard_streams.h"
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
  return pel::standard_output_failed({pel::text::output_error_reason, pel::text::output_error},
                                     known_error);
}

int finish(int status) { return console_output_failed() ? exit_failure : status; }

// The message for a file that could not be opened or created, and the end of the run.
int fail_open(const char* message, const char* name) {
  std::printf(message, name);
  return finish(exit_failure);
}

// The message for a file whose records did not all reach it, and the end of the run.
int fail_write(const char* name) {
  std::printf(pel::text::write_error, name);
  return finish(exit_failure);
}

}  // namespace

int main(int argc, char** argv) {
  pel::keep_standard_descriptors();
  pel::terminal_guard_install();
  // Past a file-size limit a write then fails with EFBIG and is reported like any other,
  // instead of the signal ending the run half way through a line.
  std::signal(SIGXFSZ, SIG_IGN);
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

  // The count file stays open, and locked against other runs in this folder, to the end.
  const pel::CountFile count_file = pel::create_count_file();
  if (count_file.fd < 0) return fail_open(pel::text::open_output_error, pel::text::count_file_name);

  pel::ScanResult scan;
  double pel_total = 0.0;  // settled at the summary, divided into the bands
  {
    pel::RecordWriter counts(count_file.fd);
    // Keys are watched from the first line scanned to the answer at the prompt: a key that
    // stops the scan stays waiting and shows as the first character typed there.
    const pel::KeyWatch keys;
    scan = pel::run_scan(record, counts);
    if (scan.end == pel::ScanEnd::write_failed || !counts.finish()) {
      return fail_write(pel::text::count_file_name);
    }
    // Nobody would see the prompt: do not wait at it.
    if (console_output_failed(scan.error)) return exit_failure;
    pel_total = pel::settled_pel_total(record, scan.pel_total);
    pel::run_summary(record, pel_total);
  }
  if (console_output_failed()) return exit_failure;

  const int count_in = pel::open_count_file_for_reading(count_file);
  if (count_in < 0) return fail_open(pel::text::open_input_error, pel::text::count_file_name);
  pel::RecordReader counts(count_in);

  pel::ImageFile image_file = pel::create_image_file(record.out_file.c_str(), count_in);
  if (image_file.fd < 0) return fail_open(pel::text::open_output_error, record.out_file.c_str());
  pel::RecordWriter image(image_file.fd);
  const pel::BandingResult banding =
      pel::run_banding(record, scan.histogram, pel_total, counts, count_in, image, image_file.fd);
  // The picture takes Out_file's place only when it is whole and made of the scan's counts.
  if (!image.finish() || !banding.written) {
    pel::discard_image_file(image_file);
    return fail_write(record.out_file.c_str());
  }
  if (banding.cut_short || banding.read_error != 0) {
    pel::discard_image_file(image_file);
    if (banding.read_error != 0) {
      std::fprintf(stderr, pel::text::count_file_read_error, std::strerror(banding.read_error));
    } else {
      std::fputs(pel::text::count_file_cut_short, stderr);
    }
    return finish(exit_failure);
  }
  if (!pel::install_image_file(image_file)) return fail_write(record.out_file.c_str());
  return finish(0);
}
