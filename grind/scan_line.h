// Computes the iteration counts of one whole line of the picture.
#pragma once

#include <cstdint>
#include <span>

#include "run_record.h"

namespace pel {

// counts.size() pels of line y, pel 0 first.
void scan_line(const RunRecord& record, int y, std::span<std::int16_t> counts);
void scan_line_reference(const RunRecord& record, int y, std::span<std::int16_t> counts);

}  // namespace pel
