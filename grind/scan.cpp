#include "scan.h"

#include <cstdio>
#include <vector>

#include "console.h"
#include "messages.h"
#include "scan_line.h"

namespace pel {

ScanEnd run_scan(RunRecord& record, RecordWriter& count_file) {
  const std::size_t width = record.xdots > 0 ? static_cast<std::size_t>(record.xdots) : 0;
  std::vector<std::int16_t> counts(width);
  for (int y = 0; y < record.ydots; ++y) {
    scan_line(record, y, counts);
    for (std::int16_t n : counts) record.histogram[static_cast<std::size_t>(n)] += 1.0;
    count_file.write_all(counts);
    if (count_file.failed()) return ScanEnd::write_failed;

    const bool stop = console_key_waiting();
    if (stop) record.pel_total = static_cast<double>(y + 1) * static_cast<double>(record.xdots);
    std::printf(text::line_complete, y);
    if (stop) return ScanEnd::early_stop;
  }
  return ScanEnd::all_lines;
}

}  // namespace pel
