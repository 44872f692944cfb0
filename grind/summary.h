// SPDX-License-Identifier: MIT
// The summary report: the printer prompt, one line read, the parameters and pel totals.
#pragma once

#include "run_record.h"

namespace pel {

// The pel total the bands are computed from: the pels an early stop left, or, when the scan
// gave none (0.0 or -0.0), Xdots x Ydots.
double settled_pel_total(const RunRecord& record, double scanned_pel_total);

// Prints the prompt, waits for Return and prints the summary with the settled pel total.
void run_summary(const RunRecord& record, double pel_total);

}  // namespace pel
