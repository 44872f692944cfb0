// The fast escape-time kernel, compiled once for every instruction set Highway knows here and
// dispatched at run time to the best one the processor has.
//
// A group of vectors is kept in flight, each lane iterating one pel, so that the long
// dependency chain of one iteration overlaps with the others. Every few steps the lanes
// whose pels have finished take the next pels of the block, so one slow pel never holds up
// the others. The arithmetic is the reference iteration, operation for operation and in
// the same rounding (Mul and Add separately, never fused); every shortcut below changes no
// count, and says why.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_kernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// foreach_target.h must come first.
#include <hwy/highway.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "count_range.h"
#include "escape_time.h"
#include "fast_kernel.h"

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

// Steps between the checks for finished lanes, and between the checks for cycles (powers of
// two, the second a multiple of the first). A lane that finishes idles until the next
// check: a longer spacing idles more, a shorter one pays for more checks.
constexpr std::int64_t check_steps = 32;
constexpr std::int64_t cycle_check_steps = 32;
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

// Points closer to the circle of radius 2 than this (in squared modulus) are iterated by
// the reference loop itself; see the note on escapes in escape_counts_group.
constexpr double near_circle = 4.0 - 1.0 / 1024.0;

// Hands out the pels of a block that need iterating, in scan order, a batch at a time.
// The others are settled here: a point at modulus 2 or more has count 0.
struct PelSource {
  static constexpr std::size_t batch = 256;

  const double* line_real;
  const double* pel_imag;
  std::size_t width;
  std::size_t total;
  std::int16_t* counts;
  std::size_t next = 0;  // the next pel of the block to look at
  std::size_t x = 0;
  std::size_t y = 0;
  std::size_t used = 0;
  std::size_t ready = 0;
  alignas(64) double a[batch] = {};
  alignas(64) double b[batch] = {};
  std::int64_t pel[batch] = {};

  void fill() {
    used = 0;
    ready = 0;
    while (ready < batch && next < total) {
      const std::size_t p = next++;
      const double pa = line_real[y];
      const double pb = pel_imag[x];
      if (++x == width) {
        x = 0;
        ++y;
      }
      // The reference tests sqrt(b*b + a*a) < 2.0. For a correctly rounded square root
      // that is exactly b*b + a*a < 4.0: the root is monotonic, sqrt(4.0) is 2.0, and the
      // largest double below 4.0, 4 - 2^-51, has a root that rounds to 2 - 2^-52 < 2.0.
      // A NaN fails both tests.
      const double s = pb * pb + pa * pa;
      if (s < near_circle) {
        a[ready] = pa;
        b[ready] = pb;
        pel[ready] = static_cast<std::int64_t>(p);
        ++ready;
      } else if (s < 4.0) {
        counts[p] = escape_count_reference(pa, pb);
      } else {
        counts[p] = 0;
      }
    }
  }

  // The next pel that needs iterating and its point, or -1 when the block is done.
  std::int64_t take(double& pa, double& pb) {
    if (used == ready) fill();
    if (used == ready) {
      pa = 0.0;
      pb = 0.0;
      return -1;
    }
    pa = a[used];
    pb = b[used];
    return pel[used++];
  }
};

template <std::size_t K>
void escape_counts_group(const double* line_real, std::size_t lines, const double* pel_imag,
                         std::size_t width, std::int16_t* counts, KernelStats* stats) {
  const D d;
  const DI di;
  const std::size_t n_lanes = hn::Lanes(d);
  constexpr std::size_t slots = K * max_lanes;

  PelSource source{line_real, pel_imag, width, lines * width, counts};

  // The group's lanes in memory, where they are given new pels. Between the checks the
  // iterate and the count live in registers; the point is read from here at every step.
  alignas(64) double lane_a[slots];
  alignas(64) double lane_b[slots];
  alignas(64) double lane_zr[slots];
  alignas(64) double lane_zi[slots];
  alignas(64) std::int64_t lane_n[slots];  // escape tests passed: the count so far
  // Per lane: its pel (-1 when the lane idles), the step it took the pel at, and the bits
  // of an earlier iterate of the pel with the count at which the next one is saved.
  alignas(64) std::int64_t pel[slots];
  alignas(64) std::int64_t taken_at[slots];
  alignas(64) std::int64_t saved_r[slots];
  alignas(64) std::int64_t saved_i[slots];
  alignas(64) std::int64_t recent_r[slots];  // the iterate at the last cycle check
  alignas(64) std::int64_t recent_i[slots];
  alignas(64) std::int64_t save_at[slots];
  alignas(64) std::int64_t save_gap[slots];

  std::int64_t t = 0;  // steps taken by the group
  std::size_t live = 0;
  std::uint64_t spent = 0;

  // Gives a lane its next pel, from iterate 0 + 0i with count 0. An idle lane iterates
  // 0 + 0i at the point 0, which stays 0 and never escapes.
  //
  // The lane's first test is on |z0| = 0 where the reference's is on |c|: both pass, as the
  // batch filter took the pel only with |c| < 2. From then on both test |z1| = |c|, |z2|, ...
  auto take = [&](std::size_t lane) PEL_INLINE_LAMBDA {
    const std::int64_t p = source.take(lane_a[lane], lane_b[lane]);
    pel[lane] = p;
    taken_at[lane] = t;
    lane_zr[lane] = 0.0;
    lane_zi[lane] = 0.0;
    lane_n[lane] = 0;
    // z = 0 + 0i is the pel's own iterate number 0, so it is a valid one to meet again.
    saved_r[lane] = 0;
    saved_i[lane] = 0;
    recent_r[lane] = 0;
    recent_i[lane] = 0;
    save_gap[lane] = cycle_check_steps;
    save_at[lane] = cycle_check_steps;
    return p >= 0;
  };
  for (std::size_t lane = 0; lane < K * n_lanes; ++lane) {
    if (take(lane)) ++live;
  }

  // The iterate and the count of each vector of the group.
  V zr_0 = hn::Zero(d), zr_1 = zr_0, zr_2 = zr_0, zr_3 = zr_0, zr_4 = zr_0, zr_5 = zr_0,
    zr_6 = zr_0, zr_7 = zr_0;
  V zi_0 = zr_0, zi_1 = zr_0, zi_2 = zr_0, zi_3 = zr_0, zi_4 = zr_0, zi_5 = zr_0, zi_6 = zr_0,
    zi_7 = zr_0;
  VI n_0 = hn::Zero(di), n_1 = n_0, n_2 = n_0, n_3 = n_0, n_4 = n_0, n_5 = n_0, n_6 = n_0,
     n_7 = n_0;
  auto zr = [&](auto k) PEL_INLINE_LAMBDA -> V& {
    return v<k>(zr_0, zr_1, zr_2, zr_3, zr_4, zr_5, zr_6, zr_7);
  };
  auto zi = [&](auto k) PEL_INLINE_LAMBDA -> V& {
    return v<k>(zi_0, zi_1, zi_2, zi_3, zi_4, zi_5, zi_6, zi_7);
  };
  auto n = [&](auto k)
               PEL_INLINE_LAMBDA -> VI& { return v<k>(n_0, n_1, n_2, n_3, n_4, n_5, n_6, n_7); };
  auto load_lanes = [&]() PEL_INLINE_LAMBDA {
    each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
      zr(k) = hn::Load(d, lane_zr + k * n_lanes);
      zi(k) = hn::Load(d, lane_zi + k * n_lanes);
      n(k) = hn::Load(di, lane_n + k * n_lanes);
    });
  };
  load_lanes();

  // The lanes of a mask as the bits of a word, lane 0 in bit 0: every byte StoreMaskBits
  // writes, for vectors of any length.
  auto lanes_of = [&](MI mask) PEL_INLINE_LAMBDA {
    std::uint8_t bytes[(max_lanes + 7) / 8] = {};
    const std::size_t written = hn::StoreMaskBits(di, mask, bytes);
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < written; ++i) bits |= std::uint64_t{bytes[i]} << (8 * i);
    return bits;
  };

  const V four = hn::Set(d, 4.0);
  const V two = hn::Set(d, doubling_factor);
  const VI idle = hn::Set(di, -1);
  const VI last_uncapped = hn::Set(di, never_escapes - 1);
  while (live > 0) {
    // The steps between two checks. One step: every lane's escape test, passed or not, and
    // its next iterate. The count goes up with every test passed.
    //
    // Once a lane's test has failed it fails at every later step, so the count stops at the
    // reference's: the prefilter keeps |c| below 2 - 2^-12, and then a computed modulus
    // of at least 2 grows to a computed modulus of at least 2 + 2^-12 - 40 ulps at the next
    // step (|z^2 + c| >= |z|^2 - |c|, and the roundings of one step move it by less than
    // 10 ulps of |z|^2 + 2), on to infinity and NaN, which fail the test as well.
    for (std::int64_t i = 0; i < check_steps; ++i) {
      each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
        // The squares of the iterate serve twice, for its modulus and for the next
        // iterate's real part, exactly as the reference computes them both times.
        const V zr2 = hn::Mul(zr(k), zr(k));
        const V zi2 = hn::Mul(zi(k), zi(k));
        // sqrt(s) < 2.0 is exactly s < 4.0 (see PelSource::fill).
        const V s = hn::Add(zi2, zr2);
        n(k) = hn::Sub(n(k), hn::BitCast(di, hn::VecFromMask(d, hn::Lt(s, four))));
        // zr * 2.0 and zr + zr are the same double: doubling is exact, and overflows
        // alike. The multiply takes work off the add pipes, which also run the test.
        const V twice = hn::Mul(zr(k), two);
        zr(k) = hn::Add(hn::Sub(zr2, zi2), hn::Load(d, lane_a + k * n_lanes));
        zi(k) = hn::Add(hn::Mul(twice, zi(k)), hn::Load(d, lane_b + k * n_lanes));
      });
    }
    t += check_steps;

    // The check. A lane is done when a test failed (the count is then the reference's, or
    // past the cap the cap's: the reference stops at n = 1001 whatever the test says),
    // when its count reached 1001, or when it is in a cycle: its iterate is bitwise equal
    // to an earlier iterate of the same pel. The iteration is a fixed function of the
    // iterate's bits, so such an orbit repeats forever through values that all passed the
    // test, and the pel ends at the cap. Earlier iterates are saved at doubling gaps
    // (Brent), so a cycle of any period is met once the gap exceeds it.
    const bool cycle_check = (t & (cycle_check_steps - 1)) == 0;
    const VI now = hn::Set(di, t);
    std::uint64_t done[K] = {};  // per vector, its finished lanes
    std::uint64_t any_done = 0;
    each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
      const std::size_t base = k * n_lanes;
      const MI live_lanes = hn::Gt(hn::Load(di, pel + base), idle);
      const MI escaped = hn::Lt(n(k), hn::Sub(now, hn::Load(di, taken_at + base)));
      MI finished = hn::Or(escaped, hn::Gt(n(k), last_uncapped));
      if (cycle_check) {
        const VI zr_bits = hn::BitCast(di, zr(k));
        const VI zi_bits = hn::BitCast(di, zi(k));
        // Pels are taken only right after a check, so every lane has stepped since it took
        // its pel: what it holds now is a later iterate than any saved one, never iterate 0.
        const MI same_as_saved = hn::And(hn::Eq(zr_bits, hn::Load(di, saved_r + base)),
                                         hn::Eq(zi_bits, hn::Load(di, saved_i + base)));
        const MI same_as_recent = hn::And(hn::Eq(zr_bits, hn::Load(di, recent_r + base)),
                                          hn::Eq(zi_bits, hn::Load(di, recent_i + base)));
        const MI cycled = hn::Or(same_as_saved, same_as_recent);
        finished = hn::Or(finished, cycled);
        // Most cycles inside the set have a period dividing the checks' spacing (1, 2, 4,
        // ...), and the iterate of the last check meets them as soon as the orbit settles.
        hn::Store(zr_bits, di, recent_r + base);
        hn::Store(zi_bits, di, recent_i + base);
        const MI save = hn::Not(hn::Gt(hn::Load(di, save_at + base), n(k)));
        const VI gap = hn::Load(di, save_gap + base);
        const VI new_gap = hn::IfThenElse(save, hn::Add(gap, gap), gap);
        hn::Store(hn::IfThenElse(save, zr_bits, hn::Load(di, saved_r + base)), di, saved_r + base);
        hn::Store(hn::IfThenElse(save, zi_bits, hn::Load(di, saved_i + base)), di, saved_i + base);
        hn::Store(new_gap, di, save_gap + base);
        hn::Store(hn::IfThenElse(save, hn::Add(n(k), new_gap), hn::Load(di, save_at + base)), di,
                  save_at + base);
      }
      done[k] = lanes_of(hn::And(live_lanes, finished));
      any_done |= done[k];
    });
    if (any_done == 0) continue;

    each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
      hn::Store(zr(k), d, lane_zr + k * n_lanes);
      hn::Store(zi(k), d, lane_zi + k * n_lanes);
      hn::Store(n(k), di, lane_n + k * n_lanes);
    });
    for (std::size_t k = 0; k < K; ++k) {
      for (std::uint64_t left = done[k]; left != 0; left &= left - 1) {
        const std::size_t lane = k * n_lanes + static_cast<std::size_t>(std::countr_zero(left));
        const std::int64_t passed = std::min(lane_n[lane], never_escapes);
        const bool escaped = lane_n[lane] < t - taken_at[lane];
        counts[pel[lane]] = static_cast<std::int16_t>(escaped ? passed : never_escapes);
        spent += static_cast<std::uint64_t>(passed);
        if (!take(lane)) --live;
      }
    }
    load_lanes();
  }

  if (stats != nullptr) {
    stats->steps += static_cast<std::uint64_t>(t);
    stats->lane_slots += static_cast<std::uint64_t>(t) * K * n_lanes;
    stats->lane_iterations += spent;
  }
}

void EscapeCounts(const double* line_real, std::size_t lines, const double* pel_imag,
                  std::size_t width, std::int16_t* counts, KernelStats* stats) {
  escape_counts_group<group_vectors>(line_real, lines, pel_imag, width, counts, stats);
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

HWY_EXPORT(EscapeCounts);
HWY_EXPORT(KernelTarget);
HWY_EXPORT(KernelVectorLanes);
HWY_EXPORT(KernelLanes);

void escape_counts_fast(std::span<const double> line_real, std::span<const double> pel_imag,
                        std::span<std::int16_t> counts, KernelStats* stats) {
  HWY_DYNAMIC_DISPATCH(EscapeCounts)
  (line_real.data(), block_lines(line_real, pel_imag, counts), pel_imag.data(), pel_imag.size(),
   counts.data(), stats);
}

const char* fast_kernel_target() { return HWY_DYNAMIC_DISPATCH(KernelTarget)(); }

// HWY_TARGETS here is this file's: the targets foreach_target.h compiled the kernel for.
std::int64_t fast_kernel_compiled_targets() { return HWY_TARGETS; }

std::vector<std::int64_t> fast_kernel_targets() {
  std::vector<std::int64_t> targets;
  // Highway's better targets have the lower bits.
  for (std::int64_t left = hwy::SupportedTargets() & HWY_TARGETS; left != 0; left &= left - 1) {
    targets.push_back(left & -left);
  }
  return targets;
}

std::size_t fast_kernel_vector_lanes() { return HWY_DYNAMIC_DISPATCH(KernelVectorLanes)(); }

std::size_t fast_kernel_lanes() { return HWY_DYNAMIC_DISPATCH(KernelLanes)(); }

}  // namespace pel
#endif  // HWY_ONCE
