// The summary report: the printer prompt, one line read, the parameters and pel totals.
#pragma once

#include "run_record.h"

namespace pel {

// Prints the prompt, waits for Return, prints the summary and settles the pel total.
void run_summary(RunRecord& record);

}  // namespace pel
