/*
 * Fills one line's counts either pel by pel with the reference kernel or, without
 * PELGRIND_PLAIN_KERNEL, in a single fast-kernel call.
 */
#include "scan_line.h"

#include <vector>

#include "escape_time.h"
#include "fast_kernel.h"

namespace pel {

void scan_line_reference(const RunRecord& record, int y, std::span<std::int16_t> counts) {
  const double a = line_real(record, y);
  for (std::size_t x = 0; x < counts.size(); ++x) {
    counts[x] = escape_count_reference(a, pel_imag(record, static_cast<int>(x)));
  }
}

void scan_line(const RunRecord& record, int y, std::span<std::int16_t> counts) {
#ifdef PELGRIND_PLAIN_KERNEL
  scan_line_reference(record, y, counts);
#else
  const double a = line_real(record, y);
  std::vector<double> b(counts.size());
  for (std::size_t x = 0; x < b.size(); ++x) b[x] = pel_imag(record, static_cast<int>(x));
  // Every pel of a line shares one real part, hence the span of one beside b.
  escape_counts_fast(std::span<const double>(&a, 1), b, counts);
#endif
}

}  // namespace pel
