#include "scan.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "console.h"
#include "line_pipeline.h"
#include "messages.h"

namespace pel {

ScanResult run_scan(RunRecord& record, RecordWriter& count_file) {
  // The lines are computed ahead on every core; they are committed here one by one, in
  // order, exactly as if each had just been scanned.
  LinePipeline lines(scan_region(record), machine_threads(), built_kernel());
  for (int y = 0; y < record.ydots; ++y) {
    const ScannedLine line = lines.next_line();
    // Adding 1.0 to a slot k times gives the same double as adding k once: both are exact
    // integers far below 2^53.
    for (std::size_t slot = 0; slot < line.tally.size(); ++slot) {
      if (line.tally[slot] != 0) record.histogram[slot] += static_cast<double>(line.tally[slot]);
    }
    count_file.write_text(line.records);
    if (count_file.failed()) return {ScanEnd::write_failed, count_file.error()};

    const bool stop = console_key_waiting();
    if (stop) record.pel_total = static_cast<double>(y + 1) * static_cast<double>(record.xdots);
    std::printf(text::line_complete, y);
    // Nobody sees the progress any more: scanning on would only delay the failure. The
    // output failed in the write just made, so errno still tells why.
    if (std::ferror(stdout)) return {ScanEnd::console_failed, errno};
    if (stop) return {ScanEnd::early_stop};
  }
  return {ScanEnd::all_lines};
}

}  // namespace pel
