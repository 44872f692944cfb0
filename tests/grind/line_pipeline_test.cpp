// SPDX-License-Identifier: MIT
// The line pipeline: every line of a picture, in order, computed on one thread or many,
// with its records and tally, and its workers stopped at once when the scan stops early.
#include "line_pipeline.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "count_range.h"
#include "named_region.h"
#include "reference_lines.h"
#include "scan_region.h"

namespace pel {
namespace {

using testing::expect_same_counts;
using testing::first_lines;
using testing::reference_counts;

// Every line through the pipeline; each line's records and tally must be its counts'.
std::vector<std::int16_t> pipeline_counts(const ScanRegion& record, unsigned threads) {
  LinePipeline lines(record, threads, Kernel::fast);
  std::vector<std::int16_t> counts;
  for (int y = 0; y < record.ydots; ++y) {
    const ScannedLine line = lines.next_line();
    std::string records;
    std::vector<std::uint16_t> tally(histogram_slots);
    for (std::int16_t n : line.counts) {
      records += std::to_string(n) + "\r\n";
      ++tally[static_cast<std::size_t>(n)];
    }
    EXPECT_EQ(std::string(line.records.begin(), line.records.end()), records) << "line " << y;
    EXPECT_TRUE(std::equal(line.tally.begin(), line.tally.end(), tally.begin(), tally.end()))
        << "line " << y;
    counts.insert(counts.end(), line.counts.begin(), line.counts.end());
  }
  EXPECT_TRUE(lines.next_line().counts.empty());
  return counts;
}

TEST(LinePipeline, LinesInOrderOnOneThreadAndMany) {
  const std::vector<Region> regions = {
      {"first example", -2.0, -1.25, 320, 200, 2.5},
      {"narrow and tall", -1.25, -0.2, 7, 301, 0.1},
      {"wide", -1.5, -0.5, 3001, 5, 0.5},
  };
  for (const Region& region : regions) {
    const ScanRegion record = region.scan();
    const std::vector<std::int16_t> expected = reference_counts(record);
    for (unsigned threads : {1u, 2u, 3u, machine_threads(), 64u}) {
      expect_same_counts(record, expected, pipeline_counts(record, threads),
                         region.name + " on " + std::to_string(threads) + " threads");
    }
  }
}

TEST(LinePipeline, CountsAloneWhenAsked) {
  const ScanRegion record = Region{"wide", -1.5, -0.5, 3001, 5, 0.5}.scan();
  const std::vector<std::int16_t> expected = reference_counts(record);
  LinePipeline lines(record, 3, Kernel::fast, LineOutput::counts);
  std::vector<std::int16_t> counts;
  for (int y = 0; y < record.ydots; ++y) {
    const ScannedLine line = lines.next_line();
    EXPECT_TRUE(line.records.empty());
    EXPECT_TRUE(line.tally.empty());
    counts.insert(counts.end(), line.counts.begin(), line.counts.end());
  }
  expect_same_counts(record, expected, counts, "counts alone");
}

TEST(LinePipeline, PlainKernelGivesTheSameLines) {
  const ScanRegion record = Region{"plain", -1.25, -0.18, 45, 33, 0.03}.scan();
  const std::vector<std::int16_t> expected = reference_counts(record);
  for (unsigned threads : {1u, 4u}) {
    LinePipeline lines(record, threads, Kernel::plain);
    std::vector<std::int16_t> counts;
    for (int y = 0; y < record.ydots; ++y) {
      const auto line = lines.next_line().counts;
      counts.insert(counts.end(), line.begin(), line.end());
    }
    expect_same_counts(record, expected, counts, "plain on " + std::to_string(threads));
  }
}

TEST(LinePipeline, KeptLinesStayUntilReleased) {
  // The caller holds up to `kept` lines besides the one it takes, releasing them in
  // batches, as the scan does while their records are written: none may be overwritten.
  // With many more threads than processors some workers lose theirs in the middle of a
  // chunk, and the caller computes such late chunks again into spare buffers.
  const ScanRegion record = Region{"tall", -1.5, -0.5, 640, 400, 0.5}.scan();
  const std::vector<std::int16_t> expected = reference_counts(record);
  const std::size_t width = 640;
  for (std::size_t kept : {std::size_t{1}, std::size_t{7}, std::size_t{50}}) {
    for (unsigned threads : {1u, 3u, machine_threads(), 4 * machine_threads()}) {
      LinePipeline lines(record, threads, Kernel::fast, LineOutput::records, kept);
      std::vector<ScannedLine> held;
      std::size_t released = 0;
      for (std::size_t y = 0; y < 400; ++y) {
        if (held.size() == kept) {
          for (std::size_t i = 0; i < held.size(); ++i) {
            const std::size_t line = released + i;
            ASSERT_TRUE(std::equal(held[i].counts.begin(), held[i].counts.end(),
                                   expected.begin() + line * width,
                                   expected.begin() + (line + 1) * width))
                << "line " << line << ", " << kept << " kept, " << threads << " threads";
          }
          released += held.size();
          held.clear();
          lines.release(released);
        }
        held.push_back(lines.next_line());
      }
    }
  }
}

TEST(LinePipeline, StoppingEarlyDiscardsTheLinesAhead) {
  // Taking a few lines of a large picture and leaving must end at once, whatever the
  // workers had computed or were computing, and the lines taken must be right.
  const ScanRegion record = Region{"large", -2.0, -1.25, 2048, 1280, 2.5}.scan();
  const std::vector<std::int16_t> plain = first_lines(record, 3);
  for (unsigned threads : {1u, machine_threads()}) {
    LinePipeline lines(record, threads, Kernel::fast);
    for (std::size_t y = 0; y < 3; ++y) {
      const auto line = lines.next_line().counts;
      ASSERT_TRUE(std::equal(line.begin(), line.end(), plain.begin() + y * 2048,
                             plain.begin() + (y + 1) * 2048));
    }
  }
}

// The SigBlk mask of every thread of this process, by thread id.
std::map<std::string, unsigned long long> signal_masks() {
  std::map<std::string, unsigned long long> masks;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) == 0) {
        masks[task.path().filename()] = std::stoull(line.substr(7), nullptr, 16);
      }
    }
  }
  return masks;
}

TEST(LinePipeline, WorkersLeaveTheSignalsToTheMainThread) {
  // The terminal's signal handlers must keep running where they always ran.
  const ScanRegion record = Region{"large", -2.0, -1.25, 2048, 1280, 2.5}.scan();
  const std::map<std::string, unsigned long long> before = signal_masks();
  LinePipeline lines(record, 4, Kernel::fast);
  ASSERT_EQ(lines.workers(), 4u);
  std::size_t workers = 0;
  for (const auto& [thread, mask] : signal_masks()) {
    if (before.count(thread) != 0) continue;
    ++workers;
    for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGCONT, SIGWINCH}) {
      EXPECT_NE(mask & (1ull << (signo - 1)), 0u) << "signal " << signo;
    }
  }
  EXPECT_EQ(workers, 4u);
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_FALSE(sigismember(&mine, SIGINT)) << "the caller's mask is put back";
}

TEST(LinePipeline, EmptyPictures) {
  for (const Region& region : std::vector<Region>{{"no pels", 0, 0, 0, 5, 1.0},
                                                  {"no lines", 0, 0, 5, 0, 1.0},
                                                  {"negative", 0, 0, -3, -2, 1.0}}) {
    const ScanRegion record = region.scan();
    LinePipeline lines(record, machine_threads(), Kernel::fast);
    for (int y = 0; y < record.ydots; ++y) {
      const ScannedLine line = lines.next_line();
      EXPECT_TRUE(line.counts.empty());
      EXPECT_TRUE(line.records.empty());
    }
    EXPECT_TRUE(lines.next_line().counts.empty());
  }
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

TEST(LinePipeline, ThreadsByTheWork) {
  struct Case {
    std::int16_t xdots, ydots;
    unsigned available, expected;
  };
  // One thread per share of 32768 pels, at least one, at most the processors there are.
  for (const Case& c : std::vector<Case>{{320, 200, 15, 1},
                                         {0, 200, 15, 1},
                                         {-5, 200, 15, 1},
                                         {255, 256, 15, 1},
                                         {256, 256, 15, 2},
                                         {2048, 1280, 15, 15},
                                         {2048, 1280, 2, 2},
                                         {32767, 32767, 0, 1}}) {
    ScanRegion region;
    region.xdots = c.xdots;
    region.ydots = c.ydots;
    EXPECT_EQ(scan_threads(region, c.available), c.expected)
        << c.xdots << " x " << c.ydots << " on " << c.available;
  }
}

TEST(LinePipeline, NoMoreWorkersThanChunks) {
  // A line of 8192 pels is a chunk of its own: three lines make three chunks.
  ScanRegion region = Region{"three wide lines", -2.0, -1.25, 8192, 3, 2.5}.scan();
  LinePipeline lines(region, 64, Kernel::fast);
  EXPECT_EQ(lines.workers(), 3u);
}

}  // namespace
}  // namespace pel
