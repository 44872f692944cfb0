#include "summary.h"

#include <cstdio>

#include "console.h"
#include "messages.h"

namespace pel {

void run_summary(RunRecord& record) {
  for (const char* line : text::prompt) std::fputs(line, stdout);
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

  const double expected = static_cast<double>(record.xdots) * static_cast<double>(record.ydots);
  if (record.pel_total == 0.0) record.pel_total = expected;  // no early stop (also -0.0)
  std::printf(text::summary_total, record.pel_total);
  std::printf(text::summary_expected, expected);
}

}  // namespace pel
