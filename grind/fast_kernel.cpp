// SPDX-License-Identifier: MIT
// The fast escape-time kernel, compiled once for every instruction set Highway knows here and
// dispatched at run time to the best one the processor has.
//
// A group of vectors is kept in flight, each lane iterating one pel, so that the long
// dependency chain of one iteration overlaps with the others. Each vector works on a unit
// of neighbouring pels of one line, whose counts are close to each other, and takes the
// next unit of the block as soon as its own is done, at the next check, so that one slow
// unit never holds up the other vectors; a check of a vector whose unit goes on is one
// test of a mask. The arithmetic is the reference iteration, operation for operation
// and in the same rounding (Mul and Add separately, never fused); every shortcut below
// changes no count, and says why.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_kernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// foreach_target.h must come first.
#include <hwy/highway.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "count_range.h"
#include "escape_time.h"
#include "fast_kernel.h"
#include "kernel_target.h"

HWY_BEFORE_NAMESPACE();
namespace pel {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DI = hn::RebindToSigned<D>;
using V = hn::Vec<D>;
using VI = hn::Vec<DI>;
using MI = hn::Mask<DI>;

// The count of a pel that never escapes: the cap test lets one more iteration run.
constexpr std::int64_t never_escapes = largest_count;

// Steps between the checks for finished units, and between the checks for cycles (powers
// of two, the second a multiple of the first). A unit's lanes that finish before its last
// idle until the unit is done, and then until the next check: a longer spacing idles more,
// a shorter one pays for more checks.
constexpr std::int64_t check_steps = 16;
constexpr std::int64_t cycle_check_steps = 64;
static_assert(std::has_single_bit(static_cast<std::uint64_t>(check_steps)));
static_assert(std::has_single_bit(static_cast<std::uint64_t>(cycle_check_steps)));
static_assert(cycle_check_steps % check_steps == 0, "every cycle check falls on a check");

// Vectors in flight: enough independent work to cover the latency of one iteration (about
// a dozen cycles of dependent multiplies and adds), few enough to stay in registers.
// Each vector holds three registers (iterate and count) and reads its point from memory.
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3 || \
    HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
constexpr std::size_t group_vectors = 5;  // 16 registers
#else
constexpr std::size_t group_vectors = 8;  // 32 registers: AVX-512, NEON, SVE
#endif

// Whether the target has mask registers that an add can take: then a count goes up under
// the mask of its passed test instead of by a vector made from it.
#undef PEL_MASKED_COUNT
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_SVE || \
    HWY_TARGET == HWY_SVE2 || HWY_TARGET == HWY_SVE_256 || HWY_TARGET == HWY_SVE2_128
#define PEL_MASKED_COUNT 1
#else
#define PEL_MASKED_COUNT 0
#endif

// The most doubles one vector of this target may hold (2048-bit SVE: 32). The finished
// lanes of one vector are the bits of one 64-bit word.
constexpr std::size_t max_lanes = HWY_LANES(double);
static_assert(max_lanes <= 64, "the lanes of a vector fit one word of mask bits");

// The group's vectors are separate variables, since the sizeless vector types of the
// scalable instruction sets (SVE) cannot form arrays: v<k>(x0, ..., x7) is the k-th.
template <std::size_t k, class T>
HWY_INLINE T& v(T& x0, T& x1, T& x2, T& x3, T& x4, T& x5, T& x6, T& x7) {
  static_assert(k < 8, "a group has at most 8 vectors");
  if constexpr (k == 0) return x0;
  if constexpr (k == 1) return x1;
  if constexpr (k == 2) return x2;
  if constexpr (k == 3) return x3;
  if constexpr (k == 4) return x4;
  if constexpr (k == 5) return x5;
  if constexpr (k == 6) return x6;
  if constexpr (k == 7) return x7;
}

// Where clang runs out of registers, on AVX2. Left alone, it hoists the point loads out of
// the step loop, so that a group of 5 needs 27 vectors at once (iterates, counts, points and
// two constants) in 16 registers, and it spills iterates in mid-step: a store and a reload
// on the chain of every step, about 1.4 times GCC's time. read_afresh makes it load the
// points at every step (the pointers may have changed, for all it knows), and
// keep_in_registers holds each new iterate in a register where it is made, so that what
// goes to memory is the counts, off the critical chain, as with GCC. Neither emits an
// instruction or changes a value. (On SSE4 and SSSE3 clang is as fast as GCC without them.)
#if HWY_COMPILER_CLANG && HWY_TARGET == HWY_AVX2
HWY_INLINE void read_afresh(const double*& a, const double*& b) {
  asm volatile("" : "+r"(a), "+r"(b));
}
HWY_INLINE void keep_in_registers(V& zr, V& zi) {
  auto r = zr.raw;
  auto i = zi.raw;
  asm volatile("" : "+x"(r), "+x"(i));
  zr.raw = r;
  zi.raw = i;
}
#else
HWY_INLINE void read_afresh(const double*&, const double*&) {}
HWY_INLINE void keep_in_registers(V&, V&) {}
#endif

// Read at run time, so that the compiler cannot turn the multiply by it into an add.
inline volatile double doubling_factor = 2.0;

// Every helper lambda of the kernel is inlined, so that the vectors of the group are plain
// values the compiler keeps in registers rather than arrays in memory.
#define PEL_INLINE_LAMBDA HWY_ATTR __attribute__((always_inline))

// Calls f(k) for k = 0 .. K-1 with k a compile-time constant.
template <std::size_t K, class F>
HWY_INLINE void each_vector(const F& f) {
  [&]<std::size_t... k>(std::index_sequence<k...>) PEL_INLINE_LAMBDA {
    (f(std::integral_constant<std::size_t, k>{}), ...);
  }
  (std::make_index_sequence<K>{});
}

// One step of one vector: its escape test, passed or not, and its next iterate. The count
// goes up with every test passed. Returns the test's lanes. The points a + bi are read from
// memory at pa and pb.
HWY_INLINE MI step(V& zr, V& zi, VI& n, const double* pa, const double* pb, V four, V two,
                   VI minus_one) {
  const D d;
  const DI di;
  // The squares of the iterate serve twice, for its modulus and for the next iterate's
  // real part, exactly as the reference computes them both times.
  const V zr2 = hn::Mul(zr, zr);
  const V zi2 = hn::Mul(zi, zi);
  // sqrt(s) < 2.0 is exactly s < 4.0 (see take in escape_counts_group).
  const MI passed = hn::RebindMask(di, hn::Lt(hn::Add(zi2, zr2), four));
#if PEL_MASKED_COUNT
  n = hn::IfThenElse(passed, hn::Sub(n, minus_one), n);
#else
  // A passed lane's mask is all ones, -1.
  n = hn::Sub(n, hn::VecFromMask(di, passed));
  (void)minus_one;
#endif
  // zr * 2.0 and zr + zr are the same double: doubling is exact, and overflows alike. The
  // multiply takes work off the add pipes, which also run the test.
  const V twice = hn::Mul(zr, two);
  zr = hn::Add(hn::Sub(zr2, zi2), hn::Load(d, pa));
  zi = hn::Add(hn::Mul(twice, zi), hn::Load(d, pb));
  keep_in_registers(zr, zi);
  return passed;
}

// The lanes of a mask as the bits of a word, lane 0 in bit 0: every byte StoreMaskBits
// writes, for vectors of any length.
HWY_INLINE std::uint64_t lanes_of(MI mask) {
  const DI di;
  std::uint8_t bytes[(max_lanes + 7) / 8] = {};
  const std::size_t written = hn::StoreMaskBits(di, mask, bytes);
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < written; ++i) bits |= std::uint64_t{bytes[i]} << (8 * i);
  return bits;
}

// Points closer to the circle of radius 2 than this (in squared modulus) are iterated by
// the reference loop itself; see the note on escapes in escape_counts_group.
constexpr double near_circle = 4.0 - 1.0 / 1024.0;

// The counts of the pels lanes (bits) of a unit, which lie too near the circle for the
// vector, from the reference loop, into by_lane.
HWY_NOINLINE void near_circle_counts(std::uint64_t lanes, double a, const double* imag,
                                     std::int64_t* by_lane) {
  for (; lanes != 0; lanes &= lanes - 1) {
    const std::size_t lane = static_cast<std::size_t>(std::countr_zero(lanes));
    by_lane[lane] = escape_count_reference(a, imag[lane]);
  }
}

template <std::size_t K, bool with_stats>
void escape_counts_group(const double* line_real, std::size_t lines, const double* pel_imag,
                         std::size_t width, std::int16_t* counts, KernelStats* stats) {
  const D d;
  const DI di;
  const hn::RebindToUnsigned<DI> du;
  const hn::Rebind<std::uint16_t, decltype(du)> d16;  // a count for every double
  const std::size_t n_lanes = hn::Lanes(d);
  constexpr std::size_t slots = K * max_lanes;
  const std::size_t lanes = K * n_lanes;

  // The points of each vector's lanes, read at every step. The iterate and the count live
  // in registers.
  alignas(64) double lane_a[slots];
  alignas(64) double lane_b[slots];
  // For the cycle checks: the bits of the iterate at the last cycle check, and of an
  // earlier one of the same pel.
  alignas(64) std::int64_t recent_r[slots] = {};
  alignas(64) std::int64_t recent_i[slots] = {};
  alignas(64) std::int64_t saved_r[slots] = {};
  alignas(64) std::int64_t saved_i[slots] = {};
  // Each vector works on a unit: up to a vector's worth of pels of one line, side by side.
  // Where it begins in the block, how many pels it has (0: the vector is idle), the step at
  // which the vector took it.
  std::size_t unit_pel[K] = {};
  std::size_t unit_size[K] = {};
  std::int64_t unit_start[K] = {};
  std::size_t next_x = 0;  // the next unit's place in the block
  std::size_t next_y = 0;
  std::size_t busy_vectors = 0;
  alignas(64) double tail[max_lanes];
  alignas(64) std::int64_t by_lane[max_lanes];
  alignas(64) std::uint16_t unit_counts[max_lanes];

  std::int64_t t = 0;  // steps taken by the group

  const V four = hn::Set(d, 4.0);
  const V inner = hn::Set(d, near_circle);
  const V two = hn::Set(d, doubling_factor);
  const V nan = hn::Set(d, std::numeric_limits<double>::quiet_NaN());
  const VI minus_one = hn::Set(di, -1);
  const VI capped = hn::Set(di, never_escapes);
  const VI cycle_spacing = hn::Set(di, cycle_check_steps);
  const VI zero = hn::Zero(di);
  VI spent = zero;  // lane iterations of the finished pels, by lane

  // The iterate and the count of each vector of the group.
  V zr_0 = hn::Zero(d), zr_1 = zr_0, zr_2 = zr_0, zr_3 = zr_0, zr_4 = zr_0, zr_5 = zr_0,
    zr_6 = zr_0, zr_7 = zr_0;
  V zi_0 = zr_0, zi_1 = zr_0, zi_2 = zr_0, zi_3 = zr_0, zi_4 = zr_0, zi_5 = zr_0, zi_6 = zr_0,
    zi_7 = zr_0;
  VI n_0 = zero, n_1 = n_0, n_2 = n_0, n_3 = n_0, n_4 = n_0, n_5 = n_0, n_6 = n_0, n_7 = n_0;
  auto zr = [&](auto k) PEL_INLINE_LAMBDA -> V& {
    return v<k>(zr_0, zr_1, zr_2, zr_3, zr_4, zr_5, zr_6, zr_7);
  };
  auto zi = [&](auto k) PEL_INLINE_LAMBDA -> V& {
    return v<k>(zi_0, zi_1, zi_2, zi_3, zi_4, zi_5, zi_6, zi_7);
  };
  auto n = [&](auto k)
               PEL_INLINE_LAMBDA -> VI& { return v<k>(n_0, n_1, n_2, n_3, n_4, n_5, n_6, n_7); };
  const MI none = hn::FirstN(di, 0);
  MI passed_0 = none, passed_1 = none, passed_2 = none, passed_3 = none, passed_4 = none,
     passed_5 = none, passed_6 = none, passed_7 = none;
  auto passed = [&](auto k) PEL_INLINE_LAMBDA -> MI& {
    return v<k>(passed_0, passed_1, passed_2, passed_3, passed_4, passed_5, passed_6, passed_7);
  };

  // Vector k takes the next unit of the block: its lanes start from iterate 0 + 0i with
  // count 0. A lane's first test is then on |z0| = 0 where the reference's is on |c|: both
  // pass for the pels iterated here, which have |c| < 2. From then on both test |z1| = |c|,
  // |z2|, ... The other lanes start from NaN, whose test fails at once, so that their count
  // stays what it starts from: 0 for a point at modulus 2 or more (and for the lanes past
  // the line's end), the reference's count for one near the circle. Past the block's end
  // the vector idles on NaN.
  auto take = [&](auto k) PEL_INLINE_LAMBDA {
    const std::size_t base = k * n_lanes;
    if (next_y == lines) {
      unit_size[k] = 0;
      zr(k) = nan;
      zi(k) = nan;
      return;
    }
    const std::size_t m = std::min(n_lanes, width - next_x);
    const double a = line_real[next_y];
    const double* imag = pel_imag + next_x;
    if (m < n_lanes) {
      // Past the line's end the lanes hold a point outside the circle.
      std::fill_n(tail, n_lanes, 4.0);
      std::copy_n(imag, m, tail);
      imag = tail;
    }
    unit_pel[k] = next_y * width + next_x;
    unit_size[k] = m;
    unit_start[k] = t;
    next_x += m;
    if (next_x == width) {
      next_x = 0;
      ++next_y;
    }
    // The reference tests sqrt(b*b + a*a) < 2.0. For a correctly rounded square root that is
    // exactly b*b + a*a < 4.0: the root is monotonic, sqrt(4.0) is 2.0, and the largest
    // double below 4.0, 4 - 2^-51, has a root that rounds to 2 - 2^-52 < 2.0. A NaN fails
    // both tests.
    const V vb = hn::LoadU(d, imag);
    const V va = hn::Set(d, a);
    hn::Store(va, d, lane_a + base);
    hn::Store(vb, d, lane_b + base);
    const V modulus = hn::Add(hn::Mul(vb, vb), hn::Mul(va, va));
    const auto inside = hn::Lt(modulus, inner);
    zr(k) = hn::IfThenZeroElse(inside, nan);
    zi(k) = zr(k);
    n(k) = zero;
    const auto near = hn::AndNot(inside, hn::Lt(modulus, four));
    if (!hn::AllFalse(d, near)) {
      hn::Store(zero, di, by_lane);
      near_circle_counts(lanes_of(hn::RebindMask(di, near)), a, imag, by_lane);
      n(k) = hn::Load(di, by_lane);
    }
    ++busy_vectors;
  };
  // Vector k's unit is done: its counts go to the block.
  auto finish = [&](auto k) PEL_INLINE_LAMBDA {
    const VI count = hn::Min(n(k), capped);
    if constexpr (with_stats) spent = hn::Add(spent, count);
    const auto narrow = hn::TruncateTo(d16, hn::BitCast(du, count));
    std::uint16_t* to = reinterpret_cast<std::uint16_t*>(counts + unit_pel[k]);
    if (unit_size[k] == n_lanes) {
      hn::StoreU(narrow, d16, to);
    } else {
      hn::StoreU(narrow, d16, unit_counts);
      std::copy_n(unit_counts, unit_size[k], to);
    }
    --busy_vectors;
  };

  each_vector<K>([&](auto k) PEL_INLINE_LAMBDA { take(k); });

  // The points the steps read, lane_a and lane_b, behind pointers for read_afresh.
  const double* point_a = lane_a;
  const double* point_b = lane_b;

  while (busy_vectors > 0) {
    for (std::int64_t i = 0; i < check_steps - 1; ++i) {
      read_afresh(point_a, point_b);
      each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
        step(zr(k), zi(k), n(k), point_a + k * n_lanes, point_b + k * n_lanes, four, two,
             minus_one);
      });
    }
    each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
      passed(k) = step(zr(k), zi(k), n(k), point_a + k * n_lanes, point_b + k * n_lanes, four, two,
                       minus_one);
    });
    t += check_steps;

    // A lane is done when its test failed: once failed, it fails at every later step, so
    // the count stopped at the reference's (or past the cap at the cap's, where the
    // reference stops whatever the test says). The prefilter keeps |c| below 2 - 2^-12,
    // and then a computed modulus of at least 2 grows to a computed modulus of at least
    // 2 + 2^-12 - 40 ulps at the next step (|z^2 + c| >= |z|^2 - |c|, and the roundings of
    // one step move it by less than 10 ulps of |z|^2 + 2), on to infinity and NaN, which
    // fail the test as well.
    //
    // A lane is also done when it is in a cycle: its iterate is bitwise equal to an earlier
    // iterate of the same pel. The iteration is a fixed function of the iterate's bits, so
    // such an orbit repeats forever through values that all passed the test, and the pel
    // ends at the cap: its count becomes the cap's and its iterate NaN, so that it fails
    // the test from then on, like an escaped lane.
    if ((t & (cycle_check_steps - 1)) == 0) {
      each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
        const std::size_t base = k * n_lanes;
        // Until it escapes, a lane's count is the steps since its vector took its unit,
        // and units are taken only at checks, after the cycle check there. So a count above
        // the spacing of the cycle checks means that the last one saw this pel already, and
        // saved an iterate of it: the first cycle check of each pel saves, and then every
        // one at which the count passes a power of two. Those gaps double (Brent), so a
        // cycle of any period is met once the gap exceeds it; most cycles inside the set
        // have a period dividing the spacing (1, 2, 4, ...), which the last check's iterate
        // meets as soon as the orbit settles.
        const VI zr_bits = hn::BitCast(di, zr(k));
        const VI zi_bits = hn::BitCast(di, zi(k));
        const MI seen_before = hn::And(passed(k), hn::Gt(n(k), cycle_spacing));
        const MI same_as_saved = hn::And(hn::Eq(zr_bits, hn::Load(di, saved_r + base)),
                                         hn::Eq(zi_bits, hn::Load(di, saved_i + base)));
        const MI same_as_recent = hn::And(hn::Eq(zr_bits, hn::Load(di, recent_r + base)),
                                          hn::Eq(zi_bits, hn::Load(di, recent_i + base)));
        const MI cycle = hn::And(seen_before, hn::Or(same_as_saved, same_as_recent));
        hn::Store(zr_bits, di, recent_r + base);
        hn::Store(zi_bits, di, recent_i + base);
        // bit_width(n) > bit_width(before) exactly when n ^ before > before (0 <= before < n).
        const VI before = hn::Sub(n(k), cycle_spacing);
        const MI save = hn::Or(hn::Gt(zero, before), hn::Gt(hn::Xor(n(k), before), before));
        hn::Store(hn::IfThenElse(save, zr_bits, hn::Load(di, saved_r + base)), di, saved_r + base);
        hn::Store(hn::IfThenElse(save, zi_bits, hn::Load(di, saved_i + base)), di, saved_i + base);
        // The steps it did not take count as spent no more.
        if constexpr (with_stats) {
          spent = hn::Add(spent, hn::IfThenElseZero(cycle, hn::Sub(n(k), capped)));
        }
        n(k) = hn::IfThenElse(cycle, capped, n(k));
        const hn::Mask<D> cycle_d = hn::RebindMask(d, cycle);
        zr(k) = hn::IfThenElse(cycle_d, nan, zr(k));
        zi(k) = hn::IfThenElse(cycle_d, nan, zi(k));
        passed(k) = hn::AndNot(cycle, passed(k));
      });
    }

    // A unit is done when every lane's test failed, or when the vector has run as many steps
    // as the cap lets the reference run: a lane still passing has passed every test since,
    // and ends at the cap. Which vector takes which unit changes no count, as each pel's
    // iteration is its own.
    each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
      if (unit_size[k] != 0 &&
          (hn::AllFalse(di, passed(k)) || t - unit_start[k] >= never_escapes)) {
        finish(k);
        take(k);
      }
    });
  }

  if constexpr (with_stats) {
    hn::Store(spent, di, by_lane);
    for (std::size_t l = 0; l < n_lanes; ++l) {
      stats->lane_iterations += static_cast<std::uint64_t>(by_lane[l]);
    }
    stats->steps += static_cast<std::uint64_t>(t);
    stats->lane_slots += static_cast<std::uint64_t>(t) * lanes;
  }
}

void EscapeCounts(const double* line_real, std::size_t lines, const double* pel_imag,
                  std::size_t width, std::int16_t* counts, KernelStats* stats) {
  if (stats != nullptr) {
    escape_counts_group<group_vectors, true>(line_real, lines, pel_imag, width, counts, stats);
  } else {
    escape_counts_group<group_vectors, false>(line_real, lines, pel_imag, width, counts, nullptr);
  }
}

// The step loop alone, for the benchmark's floor: the kernel's group of vectors, every lane
// on the point a + bi, steps steps without a check. Returns the sum of the counts.
std::int64_t StepsAlone(double a, double b, std::int64_t steps) {
  constexpr std::size_t K = group_vectors;
  const D d;
  const DI di;
  const std::size_t n_lanes = hn::Lanes(d);
  alignas(64) double lane_a[K * max_lanes];
  alignas(64) double lane_b[K * max_lanes];
  std::fill_n(lane_a, K * n_lanes, a);
  std::fill_n(lane_b, K * n_lanes, b);
  const V four = hn::Set(d, 4.0);
  const V two = hn::Set(d, doubling_factor);
  const VI minus_one = hn::Set(di, -1);
  V zr_0 = hn::Zero(d), zr_1 = zr_0, zr_2 = zr_0, zr_3 = zr_0, zr_4 = zr_0, zr_5 = zr_0,
    zr_6 = zr_0, zr_7 = zr_0;
  V zi_0 = zr_0, zi_1 = zr_0, zi_2 = zr_0, zi_3 = zr_0, zi_4 = zr_0, zi_5 = zr_0, zi_6 = zr_0,
    zi_7 = zr_0;
  VI n_0 = hn::Zero(di), n_1 = n_0, n_2 = n_0, n_3 = n_0, n_4 = n_0, n_5 = n_0, n_6 = n_0,
     n_7 = n_0;
  const double* point_a = lane_a;
  const double* point_b = lane_b;
  for (std::int64_t i = 0; i < steps; ++i) {
    // The points are read from memory at every step, as in the kernel, whose units
    // change them: kept in registers here, they would crowd out the iterates.
    asm volatile("" : "+r"(point_a), "+r"(point_b));
    each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
      step(v<k>(zr_0, zr_1, zr_2, zr_3, zr_4, zr_5, zr_6, zr_7),
           v<k>(zi_0, zi_1, zi_2, zi_3, zi_4, zi_5, zi_6, zi_7),
           v<k>(n_0, n_1, n_2, n_3, n_4, n_5, n_6, n_7), point_a + k * n_lanes,
           point_b + k * n_lanes, four, two, minus_one);
    });
  }
  VI sum = hn::Zero(di);
  each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
    sum = hn::Add(sum, v<k>(n_0, n_1, n_2, n_3, n_4, n_5, n_6, n_7));
  });
  return hn::GetLane(hn::SumOfLanes(di, sum));
}

const char* KernelTarget() { return hwy::TargetName(HWY_TARGET); }

std::size_t KernelVectorLanes() { return hn::Lanes(D()); }

std::size_t KernelLanes() { return group_vectors * hn::Lanes(D()); }

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace pel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pel {

PEL_KERNEL_EXPORT(EscapeCounts);
PEL_KERNEL_EXPORT(StepsAlone);
PEL_KERNEL_EXPORT(KernelTarget);
PEL_KERNEL_EXPORT(KernelVectorLanes);
PEL_KERNEL_EXPORT(KernelLanes);

void escape_counts_fast(std::span<const double> line_real, std::span<const double> pel_imag,
                        std::span<std::int16_t> counts, KernelStats* stats) {
  PEL_KERNEL_DISPATCH(EscapeCounts)
  (line_real.data(), block_lines(line_real, pel_imag, counts), pel_imag.data(), pel_imag.size(),
   counts.data(), stats);
}

std::int64_t fast_kernel_steps_alone(double a, double b, std::int64_t steps) {
  return PEL_KERNEL_DISPATCH(StepsAlone)(a, b, steps);
}

const char* fast_kernel_target() { return PEL_KERNEL_DISPATCH(KernelTarget)(); }

// HWY_TARGETS here is this file's: the targets foreach_target.h compiled the kernel for.
std::int64_t fast_kernel_compiled_targets() { return HWY_TARGETS; }

std::vector<std::int64_t> fast_kernel_targets() {
  std::vector<std::int64_t> targets;
  // Highway's better targets have the lower bits.
  for (std::int64_t left = kernel_targets_allowed() & HWY_TARGETS; left != 0; left &= left - 1) {
    targets.push_back(left & -left);
  }
  return targets;
}

std::size_t fast_kernel_vector_lanes() { return PEL_KERNEL_DISPATCH(KernelVectorLanes)(); }

std::size_t fast_kernel_lanes() { return PEL_KERNEL_DISPATCH(KernelLanes)(); }

}  // namespace pel
#endif  // HWY_ONCE
