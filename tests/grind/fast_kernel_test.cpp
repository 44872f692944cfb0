// SPDX-License-Identifier: MIT
// The fast kernel against the plain reference kernel: every count of many regions, on every
// instruction set this machine can run.
#include "fast_kernel.h"

#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <hwy/targets.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "escape_time.h"
#include "named_region.h"
#include "reference_lines.h"
#include "scan_region.h"

namespace pel {
namespace {

using testing::block_counts;
using testing::expect_same_counts;
using testing::reference_counts;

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
  // Just inside the circle of radius 2, where escapes come closest to the circle, and
  // where the kernel's b*b + a*a < 4.0 must be the reference's root test, as its comment
  // shows it is.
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

}  // namespace
}  // namespace pel
