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
namespace {

// Finishes the count file when the scan ends, however it ends, while the lines it writes
// from are still there.
struct FinishOnLeaving {
  BatchedCountFile& counts;
  ~FinishOnLeaving() { counts.finish(); }
};

}  // namespace

ScanResult run_scan(const RunRecord& record, RecordWriter& count_file) {
  ScanResult result;
  // The lines are computed ahead on every core the picture is worth; they are committed
  // here one by one, in order, exactly as if each had just been scanned.
  // The lines' records go to the file from where the pipeline keeps them, a batch at a
  // time, so the pipeline keeps the lines of the batches until they are written. The
  // writer starts first, while the processors are still free: a thread started once the
  // workers have them all can take milliseconds to get one.
  const ScanRegion region = scan_region(record);
  const std::size_t width = record.xdots > 0 ? static_cast<std::size_t>(record.xdots) : 0;
  const std::size_t line_bytes = width * shortest_count_record_bytes;
  const unsigned threads = scan_threads(region, machine_threads());
  BatchedCountFile counts(count_file, line_bytes, threads > 1);
  LinePipeline lines(region, threads, built_kernel(), LineOutput::records,
                     BatchedCountFile::lines_kept(line_bytes));
  const FinishOnLeaving finish_first{counts};
  std::size_t released = 0;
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
    if (counts.lines_written() > released) {
      released = counts.lines_written();
      lines.release(released);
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
