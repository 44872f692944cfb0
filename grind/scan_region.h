// SPDX-License-Identifier: MIT
// Where the pels of a picture lie in the plane: the part of the run record that computing
// the lines needs, as a plain value of its own.
#pragma once

#include <cstdint>

#include "run_record.h"

namespace pel {

// Copied out of the run record, so that the threads that compute lines never read the
// record while the scan fills it in.
struct ScanRegion {
  double x_real = 0.0;  // real part of line 0
  double y_imag = 0.0;  // imaginary part of pel 0 of every line
  double column_step = 0.0;
  double line_step = 0.0;
  std::int16_t xdots = 0;
  std::int16_t ydots = 0;
};

inline ScanRegion scan_region(const RunRecord& r) {
  return {r.x_real, r.y_imag, r.column_step, r.line_step, r.xdots, r.ydots};
}

// Real part of line y and imaginary part of pel x.
inline double line_real(const ScanRegion& r, int y) {
  return static_cast<double>(y) * r.line_step + r.x_real;
}
inline double pel_imag(const ScanRegion& r, int x) {
  return static_cast<double>(x) * r.column_step + r.y_imag;
}

}  // namespace pel
