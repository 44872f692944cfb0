// SPDX-License-Identifier: MIT
#include "summary.h"

#include <cstdio>

#include "console.h"
#include "count_range.h"
#include "messages.h"

namespace pel {
namespace {

// Two 16-bit factors give at most 2^30 in size, which a double holds exactly.
double expected_pels(const RunRecord& record) {
  return static_cast<double>(record.xdots) * static_cast<double>(record.ydots);
}

}  // namespace

double settled_pel_total(const RunRecord& record, double scanned_pel_total) {
  return scanned_pel_total == 0.0 ? expected_pels(record) : scanned_pel_total;
}

void run_summary(const RunRecord& record, double pel_total) {
  for (const char* line : text::prompt) std::fputs(line, stdout);
  // Without the flush the prompt could stay in stdout's buffer while the read below waits.
  std::fflush(stdout);
  console_read_line();

  std::fputs(text::summary_title, stdout);
  std::fputs(text::summary_heading, stdout);
  std::printf(text::summary_real, record.x_real);
  std::printf(text::summary_imag, record.y_imag);
  std::printf(text::summary_xdots, record.xdots);
  std::printf(text::summary_ydots, record.ydots);
  std::printf(text::summary_range, record.range);
  std::printf(text::summary_column_step, record.column_step);
  std::printf(text::summary_line_step, record.line_step);
  std::printf(text::summary_cap, iteration_cap);
  std::printf(text::summary_out_file, record.out_file.c_str());
  // After an early stop this can be smaller than the expected total, which is recomputed from the
  // dots.
  std::printf(text::summary_total, pel_total);
  std::printf(text::summary_expected, expected_pels(record));
}

}  // namespace pel
