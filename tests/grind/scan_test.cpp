// The scan on a real console: a key waiting ends it after the line being committed, with
// that line alone in the count file and the totals it returns.
#include "scan.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console.h"
#include "count_range.h"
#include "named_region.h"
#include "pseudo_console.h"
#include "record_file.h"
#include "reference_lines.h"
#include "run_record.h"

namespace pel {
namespace {

// The contents of a file.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Scan, KeyWaitingStopsAfterItsLineAndDiscardsTheLinesAhead) {
  // A tall picture, so that the workers are far ahead of the line being committed. With a
  // key already waiting on the console, the scan must end after line 0: one progress line,
  // and line 0 alone in the count file, the histogram and the pel total.
  const Region region{"tall", -2.0, -1.25, 256, 32000, 2.5};
  const RunRecord record = region.record();

  testing::PseudoConsole console;
  ASSERT_TRUE(console.opened());
  char count_name[] = "/tmp/pel-scan-counts-XXXXXX";
  const int count_fd = mkstemp(count_name);
  ASSERT_GE(count_fd, 0);

  // Keys are watched only with standard input and output on a terminal.
  console.attach();
  ScanResult result;
  bool finished;
  bool typed;
  {
    const KeyWatch watch;
    typed = console.type("\r");
    if (typed) console.wait_for_input();
    RecordWriter counts(count_fd);
    result = run_scan(record, counts);
    finished = counts.finish();
  }
  const std::string shown = console.shown();

  ASSERT_TRUE(typed);
  EXPECT_EQ(result.end, ScanEnd::early_stop);
  EXPECT_TRUE(finished);
  EXPECT_EQ(shown, "Processing for line 0 is complete\r\n");
  const std::vector<std::int16_t> line = testing::first_lines(region.scan(), 1);
  std::string records;
  Histogram histogram{};
  for (std::int16_t n : line) {
    records += std::to_string(n) + "\r\n";
    histogram[static_cast<std::size_t>(n)] += 1.0;
  }
  const std::string written = file_text(count_name);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 256) << "one record a pel of line 0";
  EXPECT_TRUE(written == records) << "the count file holds line 0's records";
  EXPECT_EQ(result.histogram, histogram);
  EXPECT_EQ(result.pel_total, 256.0);
  std::remove(count_name);
}

}  // namespace
}  // namespace pel
