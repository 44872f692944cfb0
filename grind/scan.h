// SPDX-License-Identifier: MIT
// The scan: every pel of the picture, line by line, into the histogram and the count file.
#pragma once

#include "count_range.h"
#include "record_file.h"
#include "run_record.h"

namespace pel {

enum class ScanEnd { all_lines, early_stop, write_failed, console_failed };

struct ScanResult {
  ScanEnd end = ScanEnd::all_lines;
  int error = 0;  // the errno of the failed write, when the count file or the console failed
  Histogram histogram{};   // how many of the pels scanned ended with each count
  double pel_total = 0.0;  // the pels scanned, after an early stop; 0.0 otherwise
};

// Prints a progress line after every line and stops after the line in which a key arrived.
// Ends at once when the count file or the console output fails.
ScanResult run_scan(const RunRecord& record, RecordWriter& count_file);

}  // namespace pel
