// The fast kernel against the plain reference kernel: every count of many regions, on every
// instruction set this machine can run, and through the threaded line pipeline and the scan
// on one thread and many.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <hwy/targets.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "console.h"
#include "escape_time.h"
#include "fast_kernel.h"
#include "line_pipeline.h"
#include "record_file.h"
#include "run_record.h"
#include "scan.h"
#include "named_region.h"
#include "scan_region.h"

namespace pel {
namespace {

// The whole picture as one block of lines.
std::vector<std::int16_t> block_counts(const ScanRegion& region, BlockKernel* kernel,
                                       KernelStats* stats = nullptr) {
  std::vector<double> reals;
  std::vector<double> imags;
  for (int y = 0; y < region.ydots; ++y) reals.push_back(line_real(region, y));
  for (int x = 0; x < region.xdots; ++x) imags.push_back(pel_imag(region, x));
  std::vector<std::int16_t> counts(reals.size() * imags.size(), -1);
  kernel(reals, imags, counts, stats);
  return counts;
}

std::vector<std::int16_t> reference_counts(const ScanRegion& region) {
  return block_counts(region, escape_counts_reference);
}

// The first lines of a picture, by the reference.
std::vector<std::int16_t> first_lines(ScanRegion region, std::int16_t lines) {
  region.ydots = lines;
  return reference_counts(region);
}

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

// Reports the first few pels that differ, by position and point.
void expect_same_counts(const ScanRegion& record, const std::vector<std::int16_t>& expected,
                        const std::vector<std::int16_t>& actual, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  int shown = 0;
  for (std::size_t i = 0; i < expected.size() && shown < 5; ++i) {
    if (actual[i] == expected[i]) continue;
    const int y = static_cast<int>(i / static_cast<std::size_t>(record.xdots));
    const int x = static_cast<int>(i % static_cast<std::size_t>(record.xdots));
    ADD_FAILURE() << what << ": pel " << x << " of line " << y << " (a = " << line_real(record, y)
                  << ", b = " << pel_imag(record, x) << ") counts " << actual[i]
                  << ", the reference " << expected[i];
    ++shown;
  }
}

// Forces the kernel onto one instruction set for as long as it lives, so that a failed
// assertion cannot leave a later test on the forced one.
class ForcedTarget {
 public:
  explicit ForcedTarget(std::int64_t target) { hwy::SetSupportedTargetsForTest(target); }
  ~ForcedTarget() { hwy::SetSupportedTargetsForTest(0); }
  ForcedTarget(const ForcedTarget&) = delete;
  ForcedTarget& operator=(const ForcedTarget&) = delete;
};

// Runs body once for every instruction set the kernel was compiled for and this processor
// runs, with the kernel dispatching to it.
template <class F>
void on_every_target(F body) {
  const std::vector<std::int64_t> targets = fast_kernel_targets();
  ASSERT_FALSE(targets.empty());
  for (const std::int64_t target : targets) {
    SCOPED_TRACE(hwy::TargetName(target));
    const ForcedTarget forced(target);
    const std::string running = fast_kernel_target();
    EXPECT_EQ(running, hwy::TargetName(target)) << "the kernel did not dispatch to it";
    if (running == hwy::TargetName(target)) body();
  }
}

void check_regions(const std::vector<Region>& regions) {
  for (const Region& region : regions) {
    const ScanRegion record = region.scan();
    const std::vector<std::int16_t> expected = reference_counts(record);
    on_every_target([&] {
      expect_same_counts(record, expected, block_counts(record, escape_counts_fast), region.name);
    });
  }
}

TEST(FastKernel, BuiltForEveryTargetHighwayKnowsHere) {
  // HWY_TARGETS here is every target Highway would compile for, nothing disabled; a machine
  // with any of them (AVX-512 on x86-64, SVE and SVE2 on ARM) then has the test walk it.
  EXPECT_EQ(fast_kernel_compiled_targets() & HWY_TARGETS, HWY_TARGETS);
#if HWY_ARCH_X86_64
  EXPECT_NE(fast_kernel_compiled_targets() & HWY_AVX3, 0);
#endif
#if HWY_ARCH_ARM_A64
  EXPECT_NE(fast_kernel_compiled_targets() & HWY_SVE, 0);
  EXPECT_NE(fast_kernel_compiled_targets() & HWY_SVE2, 0);
#endif
  // The walk covers exactly the compiled targets this processor runs.
  std::int64_t walked = 0;
  std::string names;
  for (const std::int64_t target : fast_kernel_targets()) {
    walked |= target;
    names += std::string(" ") + hwy::TargetName(target);
  }
  std::printf("instruction sets walked:%s\n", names.c_str());
  EXPECT_EQ(walked, hwy::SupportedTargets() & fast_kernel_compiled_targets());
}

TEST(FastKernel, RootTestIsTheSquaredModulusTest) {
  // The kernel compares b*b + a*a with 4.0 where the reference compares its root with 2.0.
  EXPECT_EQ(std::sqrt(4.0), 2.0);
  const double below_four = std::nextafter(4.0, 0.0);
  EXPECT_EQ(below_four, 4.0 - std::ldexp(1.0, -51));
  EXPECT_LT(std::sqrt(below_four), 2.0);
}

TEST(FastKernel, EveryUsageExample) {
  check_regions({
      {"-2.000 -1.250 2.500", -2.000, -1.250, 320, 200, 2.500},
      {"-1.500 -0.500 0.500", -1.500, -0.500, 320, 200, 0.500},
      {"-1.250 -0.200 0.100", -1.250, -0.200, 320, 200, 0.100},
      {"-1.250 -0.180 0.030", -1.250, -0.180, 320, 200, 0.030},
      {"-1.235 -0.171 0.006", -1.235, -0.171, 320, 200, 0.006},
      {"-1.233 -0.169 0.001", -1.233, -0.169, 320, 200, 0.001},
      {"-1.233 -0.169 0.0001", -1.233, -0.169, 320, 200, 0.0001},
      {"-1.233 -0.169 0.00001", -1.233, -0.169, 320, 200, 0.00001},
  });
}

// A point on the boundary of the set: the main cardioid, or the bulb of period 2.
std::complex<double> cardioid_point(double t) {
  const std::complex<double> u = std::polar(1.0, t);
  return u / 2.0 - u * u / 4.0;
}
std::complex<double> bulb_point(double t) { return -1.0 + std::polar(0.25, t); }

TEST(FastKernel, RandomRegionsAndDeepZooms) {
  std::mt19937_64 random(20240601);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Region> regions;
  for (int i = 0; i < 12; ++i) {
    // Centred on the boundary, zooming in a decade at a time down to a range of 1e-12.
    const double t = 2.0 * std::numbers::pi * unit(random);
    const std::complex<double> c = i % 2 == 0 ? cardioid_point(t) : bulb_point(t);
    const double range = std::pow(10.0, -static_cast<double>(i));
    const int xdots = 17 + static_cast<int>(unit(random) * 60);
    const int ydots = 9 + static_cast<int>(unit(random) * 40);
    regions.push_back({"zoom to " + std::to_string(range), c.real() - range / 2,
                       c.imag() - range / 2, xdots, ydots, range});
  }
  regions.push_back(
      {"range 1e-12", cardioid_point(1.0).real(), cardioid_point(1.0).imag(), 41, 23, 1e-12});
  for (int i = 0; i < 6; ++i) {
    const double range = 0.01 + 3.0 * unit(random);
    regions.push_back({"random " + std::to_string(i), -2.2 + 2.4 * unit(random),
                       -1.2 + 1.4 * unit(random), 1 + static_cast<int>(unit(random) * 90),
                       1 + static_cast<int>(unit(random) * 30), range});
  }
  check_regions(regions);
}

TEST(FastKernel, OddSizes) {
  check_regions({
      {"one pel", -0.75, 0.1, 1, 1, 0.01},
      {"one column", -0.8, 0.0, 1, 57, 1.0},
      {"one line", -1.0, -1.0, 97, 1, 2.0},
      {"tall", -2.0, -1.25, 3, 211, 2.5},
      {"prime sizes", -2.0, -1.25, 31, 29, 2.5},
      {"zero range", -0.5, 0.25, 5, 4, 0.0},
  });
}

TEST(FastKernel, PointsOnTheBoundaries) {
  // Boundary points take the longest and end on the cap, in cycles, or very late; each is a
  // block of its own and also sits among its neighbours in one block.
  std::vector<double> reals;
  std::vector<double> imags;
  for (int i = 0; i < 300; ++i) {
    const double t = 2.0 * std::numbers::pi * i / 300.0;
    const std::complex<double> c = i % 3 == 0 ? bulb_point(t) : cardioid_point(t);
    reals.push_back(c.real());
    imags.push_back(c.imag());
  }
  // Just inside the circle of radius 2, where escapes come closest to the circle.
  for (int i = 0; i < 40; ++i) {
    const double t = 2.0 * std::numbers::pi * i / 40.0;
    for (double r : {2.0 - 1e-3, 2.0 - 2.5e-4, 2.0 - 1e-5, std::nextafter(2.0, 0.0)}) {
      reals.push_back(r * std::cos(t));
      imags.push_back(r * std::sin(t));
    }
  }
  // The cusp, the bulbs' meeting point, the tip of the antenna, inside, and on the circle.
  for (const auto& [a, b] :
       std::vector<std::pair<double, double>>{{0.25, 0.0},
                                              {-0.75, 0.0},
                                              {-2.0, 0.0},
                                              {0.0, 0.0},
                                              {-1.0, 0.0},
                                              {0.0, 1.0},
                                              {-0.0, -0.0},
                                              {2.0, 0.0},
                                              {0.0, -2.0},
                                              {-1.9999999999999998, 0.0},
                                              {-0.1225611668766536, 0.7448617666197442}}) {
    reals.push_back(a);
    imags.push_back(b);
  }
  on_every_target([&] {
    std::vector<std::int16_t> together(reals.size());
    for (std::size_t i = 0; i < reals.size(); ++i) {
      // One pel per line: the block's lines each hold pel_imag[0] = imags[i].
      std::int16_t alone = -1;
      escape_counts_fast(std::span<const double>(&reals[i], 1),
                         std::span<const double>(&imags[i], 1), std::span<std::int16_t>(&alone, 1));
      EXPECT_EQ(alone, escape_count_reference(reals[i], imags[i]))
          << "a = " << reals[i] << ", b = " << imags[i];
    }
    // All points along one line at once: the line's real part is each point's in turn.
    for (std::size_t i = 0; i < reals.size(); i += 37) {
      std::vector<std::int16_t> counts(imags.size());
      escape_counts_fast(std::span<const double>(&reals[i], 1), imags, counts);
      for (std::size_t x = 0; x < imags.size(); ++x) {
        ASSERT_EQ(counts[x], escape_count_reference(reals[i], imags[x]))
            << "a = " << reals[i] << ", b = " << imags[x];
      }
    }
  });
}

TEST(FastKernel, PointsOutsideTheNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> imags = {0.0, nan, inf, -inf, 1e300, -0.0, 1e-320};
  const std::vector<double> reals = {nan, inf, -inf, 1e300, -0.0, 0.0, -1e-320};
  on_every_target([&] {
    std::vector<std::int16_t> counts(reals.size() * imags.size(), -1);
    escape_counts_fast(reals, imags, counts);
    for (std::size_t y = 0; y < reals.size(); ++y) {
      for (std::size_t x = 0; x < imags.size(); ++x) {
        EXPECT_EQ(counts[y * imags.size() + x], escape_count_reference(reals[y], imags[x]))
            << "a = " << reals[y] << ", b = " << imags[x];
      }
    }
  });
}

TEST(FastKernel, CountsEveryLaneIterationItSpends) {
  // Outside the set the kernel does exactly the reference's iterations, no more.
  const ScanRegion record = Region{"outside", 0.3, 0.6, 64, 16, 0.5}.scan();
  KernelStats reference;
  const std::vector<std::int16_t> expected =
      block_counts(record, escape_counts_reference, &reference);
  std::uint64_t iterations = 0;
  for (std::int16_t n : expected) {
    ASSERT_LT(n, largest_count);
    iterations += static_cast<std::uint64_t>(n);
  }
  EXPECT_EQ(reference.lane_iterations, iterations);
  KernelStats stats;
  expect_same_counts(record, expected, block_counts(record, escape_counts_fast, &stats), "outside");
  EXPECT_EQ(stats.lane_iterations, iterations);
  EXPECT_EQ(stats.lane_slots, stats.steps * fast_kernel_lanes());
  EXPECT_GE(stats.lane_slots, stats.lane_iterations);
}

TEST(FastKernel, OneLineIsTheReferenceLine) {
  const ScanRegion record = Region{"first example", -2.0, -1.25, 320, 200, 2.5}.scan();
  std::vector<double> imags;
  for (int x = 0; x < 320; ++x) imags.push_back(pel_imag(record, x));
  std::vector<std::int16_t> fast(320);
  std::vector<std::int16_t> plain(320);
  for (int y = 0; y < 200; y += 7) {
    const double a = line_real(record, y);
    escape_counts_fast(std::span<const double>(&a, 1), imags, fast);
    escape_counts_reference(std::span<const double>(&a, 1), imags, plain);
    ASSERT_EQ(fast, plain) << "line " << y;
  }
}

TEST(ReferenceKernel, EveryCountIsThePointsCount) {
  // The block form of the reference against the iteration of one point, on odd points too.
  const std::vector<double> reals = {-2.0, -0.75, 0.0, 0.25, 0.3, 1.0, -1.9999999999999998};
  const std::vector<double> imags = {0.0, -0.0, 0.1, 0.6, -1.0, 2.0};
  std::vector<std::int16_t> counts(reals.size() * imags.size() + 3, -1);  // room to spare
  escape_counts_reference(reals, imags, counts);
  for (std::size_t y = 0; y < reals.size(); ++y) {
    for (std::size_t x = 0; x < imags.size(); ++x) {
      EXPECT_EQ(counts[y * imags.size() + x], escape_count_reference(reals[y], imags[x]))
          << "a = " << reals[y] << ", b = " << imags[x];
    }
  }
  EXPECT_EQ(counts.back(), -1) << "only whole lines are computed";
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
  RunRecord record = region.record();

  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const int console = ::open(ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(console, 0);
  char count_name[] = "/tmp/pel-scan-counts-XXXXXX";
  const int count_fd = mkstemp(count_name);
  ASSERT_GE(count_fd, 0);

  // Standard input and output on the terminal (keys are watched only then), for the scan
  // alone.
  std::fflush(stdout);
  const int saved_in = ::dup(STDIN_FILENO);
  const int saved_out = ::dup(STDOUT_FILENO);
  ::dup2(console, STDIN_FILENO);
  ::dup2(console, STDOUT_FILENO);
  ScanResult result;
  bool finished;
  bool typed;
  {
    const KeyWatch watch;
    typed = ::write(terminal, "\r", 1) == 1;
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    while (typed && ::poll(&waiting, 1, -1) < 0 && errno == EINTR) {
    }
    RecordWriter counts(count_fd);
    result = run_scan(record, counts);
    finished = counts.finish();
  }
  std::fflush(stdout);
  ::dup2(saved_in, STDIN_FILENO);
  ::dup2(saved_out, STDOUT_FILENO);
  std::string shown;
  char chunk[256];
  pollfd output{terminal, POLLIN, 0};
  for (ssize_t n = 1; n > 0 && ::poll(&output, 1, 0) > 0;) {
    n = ::read(terminal, chunk, sizeof chunk);
    if (n > 0) shown.append(chunk, static_cast<std::size_t>(n));
  }
  for (int fd : {saved_in, saved_out, console, terminal}) ::close(fd);

  ASSERT_TRUE(typed);
  EXPECT_EQ(result.end, ScanEnd::early_stop);
  EXPECT_TRUE(finished);
  EXPECT_EQ(shown, "Processing for line 0 is complete\r\n");
  const std::vector<std::int16_t> line = first_lines(region.scan(), 1);
  std::string records;
  std::array<double, histogram_slots> histogram{};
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
