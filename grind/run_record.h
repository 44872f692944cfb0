// SPDX-License-Identifier: MIT
// The record of one pelgrind run: its parameters, read by every phase and changed by none.
#pragma once

#include <cstdint>
#include <string>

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
};

}  // namespace pel
