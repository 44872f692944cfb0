// The escape-time iteration, transcribed operation by operation. The order of every
// floating-point operation decides the last bits of the iterate and so some counts: this
// plain version is the reference that every faster kernel must match bit for bit.
#pragma once

#include <cmath>
#include <cstdint>

#include "run_record.h"

namespace pel {

// Iteration count of the point a + bi: 0 when the point itself has modulus 2 or more,
// 1001 when it never reaches 2 within the cap, otherwise the iterations it took.
inline std::int16_t escape_count_reference(double a, double b) {
  double zr = 0.0;
  double zi = 0.0;
  double m = std::sqrt(b * b + a * a);
  std::int16_t n = 0;
  while (m < 2.0 && n <= iteration_cap) {
    const double new_zr = (zr * zr - zi * zi) + a;
    const double new_zi = ((zr * 2.0) * zi) + b;
    m = std::sqrt(new_zi * new_zi + new_zr * new_zr);
    zr = new_zr;
    zi = new_zi;
    ++n;
  }
  return n;
}

// Real part of line y and imaginary part of pel x.
inline double line_real(const RunRecord& r, int y) {
  return static_cast<double>(y) * r.line_step + r.x_real;
}
inline double pel_imag(const RunRecord& r, int x) {
  return static_cast<double>(x) * r.column_step + r.y_imag;
}

}  // namespace pel
