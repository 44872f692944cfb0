// SPDX-License-Identifier: MIT
// The command line of pelgrind: six arguments converted into the run record.
#pragma once

#include "run_record.h"

namespace pel {

// The record of a region: its parameters, and the steps between its pels and its lines.
RunRecord region_record(double x_real, double y_imag, std::int16_t xdots, std::int16_t ydots,
                        double range);

enum class ArgumentCheck { ok, too_few, xdots_out_of_range, ydots_out_of_range };

// Converts argv[1..6] into the record's parameters and steps. Bad numeric text is not an
// error (it reads as 0); only too few arguments and sizes beyond 16 bits are.
ArgumentCheck read_arguments(int argc, const char* const* argv, RunRecord& record);

}  // namespace pel
