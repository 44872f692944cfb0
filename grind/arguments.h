// The command line of pelgrind: six arguments converted into the run record.
#pragma once

#include "run_record.h"

namespace pel {

enum class ArgumentCheck { ok, too_few, xdots_out_of_range, ydots_out_of_range };

// Converts argv[1..6] into the record's parameters and steps. Bad numeric text is not an
// error (it reads as 0); only too few arguments and sizes beyond 16 bits are.
ArgumentCheck read_arguments(int argc, const char* const* argv, RunRecord& record);

}  // namespace pel
