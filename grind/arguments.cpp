#include "arguments.h"

#include "decimal_text.h"

namespace pel {

ArgumentCheck read_arguments(int argc, const char* const* argv, RunRecord& record) {
  if (argc < 7) return ArgumentCheck::too_few;
  const IntegerText xdots = convert_integer(argv[3]);
  if (!fits_int16(xdots.value)) return ArgumentCheck::xdots_out_of_range;
  const IntegerText ydots = convert_integer(argv[4]);
  if (!fits_int16(ydots.value)) return ArgumentCheck::ydots_out_of_range;

  record.x_real = convert_real(argv[1]);
  record.y_imag = convert_real(argv[2]);
  record.xdots = static_cast<std::int16_t>(xdots.value);
  record.ydots = static_cast<std::int16_t>(ydots.value);
  record.range = convert_real(argv[5]);
  record.out_file = argv[6];
  // A size of 0 divides by zero on purpose: the step is then an IEEE inf or nan, shown as
  // such in the summary, and the loops over that size simply run zero times.
  record.column_step = record.range / static_cast<double>(record.xdots);
  record.line_step = record.range / static_cast<double>(record.ydots);
  return ArgumentCheck::ok;
}

}  // namespace pel
