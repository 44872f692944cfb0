// The record of one pelgrind run: its parameters and the tables its phases fill in.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "count_range.h"

namespace pel {

struct RunRecord {
  double x_real = 0.0;  // real part of line 0; the real axis runs down the lines
  double y_imag = 0.0;  // imaginary part of pel 0 of every line
  std::int16_t xdots = 0;
  std::int16_t ydots = 0;
  double range = 0.0;
  std::string out_file;
  double column_step = 0.0;  // range / xdots
  double line_step = 0.0;    // range / ydots
  double pel_total = 0.0;    // 0.0 until an early stop or the summary settles it
  std::array<double, histogram_slots> histogram{};
  std::array<double, boundary_slots> band_boundaries{};
};

}  // namespace pel
