// SPDX-License-Identifier: MIT
#include "scan.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "batched_count_file.h"
#include "console.h"
#include "line_pipeline.h"
#include "messages.h"

namespace pel {

ScanResult run_scan(const RunRecord& record, RecordWriter& count_file) {
  ScanResult result;
  // The lines are computed ahead on every core the picture is worth; they are committed
  // here one by one, in order, exactly as if each had just been scanned.
  const ScanRegion region = scan_region(record);
  LinePipeline lines(region, scan_threads(region, machine_threads()), built_kernel());
  BatchedCountFile counts(count_file, lines.workers() > 0);
  // The lines' tallies are added up as integers, a loop the compiler vectorises, and turned
  // into the histogram's doubles when the scan ends. Adding 1.0 to a slot k times gives
  // the same double as converting k: both are exact integers far below 2^53.
  std::array<std::uint64_t, histogram_slots> tallied{};
  const auto settle = [&] {
    for (std::size_t slot = 0; slot < tallied.size(); ++slot) {
      result.histogram[slot] = static_cast<double>(tallied[slot]);
    }
  };
  const auto failed = [&](ScanEnd end, int error) {
    settle();
    result.end = end;
    result.error = error;
    return result;
  };
  bool stopped = false;
  for (int y = 0; y < record.ydots; ++y) {
    const ScannedLine line = lines.next_line();
    for (std::size_t slot = 0; slot < line.tally.size(); ++slot) tallied[slot] += line.tally[slot];
    counts.append(line.records);
    if (counts.failed()) {
      counts.finish();
      return failed(ScanEnd::write_failed, count_file.error());
    }

    stopped = console_key_waiting();
    if (stopped) result.pel_total = static_cast<double>(y + 1) * static_cast<double>(record.xdots);
    std::printf(text::line_complete, y);
    // Nobody sees the progress any more: scanning on would only delay the failure. The
    // output failed in the write just made, so errno still tells why.
    if (std::ferror(stdout)) return failed(ScanEnd::console_failed, errno);
    if (stopped) break;
  }
  // Every line committed so far reaches the file, and nothing else.
  counts.finish();
  if (count_file.failed()) return failed(ScanEnd::write_failed, count_file.error());
  settle();
  result.end = stopped ? ScanEnd::early_stop : ScanEnd::all_lines;
  return result;
}

}  // namespace pel
