// SPDX-License-Identifier: MIT
#include "arguments.h"

#include "decimal_text.h"

namespace pel {

RunRecord region_record(double x_real, double y_imag, std::int16_t xdots, std::int16_t ydots,
                        double range) {
  RunRecord record;
  record.x_real = x_real;
  record.y_imag = y_imag;
  record.xdots = xdots;
  record.ydots = ydots;
  record.range = range;
  // A size of 0 divides by zero on purpose: the step is then an IEEE inf or nan, shown as
  // such in the summary, and the loops over that size simply run zero times.
  record.column_step = range / static_cast<double>(xdots);
  record.line_step = range / static_cast<double>(ydots);
  return record;
}

ArgumentCheck read_arguments(int argc, const char* const* argv, RunRecord& record) {
  if (argc < 7) return ArgumentCheck::too_few;
  const IntegerText xdots = convert_integer(argv[3]);
  if (!fits_int16(xdots.value)) return ArgumentCheck::xdots_out_of_range;
  const IntegerText ydots = convert_integer(argv[4]);
  if (!fits_int16(ydots.value)) return ArgumentCheck::ydots_out_of_range;

  record = region_record(convert_real(argv[1]), convert_real(argv[2]),
                         static_cast<std::int16_t>(xdots.value),
                         static_cast<std::int16_t>(ydots.value), convert_real(argv[5]));
  record.out_file = argv[6];
  return ArgumentCheck::ok;
}

}  // namespace pel
