// SPDX-License-Identifier: MIT
// A region by the parameters of a run, with a name: the cases that the kernel's tests and
// benchmarks scan.
#pragma once

#include <cstdint>
#include <string>

#include "arguments.h"
#include "run_record.h"
#include "scan_region.h"

namespace pel {

struct Region {
  std::string name;
  double x_real = 0.0;
  double y_imag = 0.0;
  int xdots = 0;
  int ydots = 0;
  double range = 0.0;

  RunRecord record() const {
    return region_record(x_real, y_imag, static_cast<std::int16_t>(xdots),
                         static_cast<std::int16_t>(ydots), range);
  }
  ScanRegion scan() const { return scan_region(record()); }
};

}  // namespace pel
