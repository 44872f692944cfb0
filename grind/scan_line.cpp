#include "scan_line.h"

#include "escape_time.h"

namespace pel {

void scan_line_reference(const RunRecord& record, int y, std::span<std::int16_t> counts) {
  const double a = line_real(record, y);
  for (std::size_t x = 0; x < counts.size(); ++x) {
    counts[x] = escape_count_reference(a, pel_imag(record, static_cast<int>(x)));
  }
}

void scan_line(const RunRecord& record, int y, std::span<std::int16_t> counts) {
  scan_line_reference(record, y, counts);
}

}  // namespace pel
