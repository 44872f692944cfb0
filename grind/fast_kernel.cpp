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

// The count an idle lane starts from: no number of steps brings it near the cap.
constexpr std::int64_t idle_count = std::int64_t{-1} << 62;

// Steps between the checks for finished lanes, and between the checks for cycles (powers of
// two, the second a multiple of the first). A lane that finishes idles until the next
// check: a longer spacing idles more, a shorter one pays for more checks, whose cost is
// mostly fixed (the pipeline waits for the last step's tests, then restarts).
constexpr std::int64_t check_steps = 32;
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

  HWY_INLINE void fill() {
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
  HWY_INLINE std::int64_t take(double& pa, double& pb) {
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
  // The group's lanes as bits of words, lane l at bit l % 64 of word l / 64. A vector's
  // lanes never straddle two words: their number is a power of two up to 64.
  constexpr std::size_t words = (slots + 63) / 64;

  PelSource source{line_real, pel_imag, width, lines * width, counts};

  // The group's lanes in memory: the point, read at every step, and the pel. The iterate
  // and the count live in registers.
  alignas(64) double lane_a[slots];
  alignas(64) double lane_b[slots];
  alignas(64) std::int64_t lane_n[slots];  // the counts on their way between registers
  alignas(64) std::int64_t pel[slots];
  // For the cycle checks: the bits of the iterate at the last cycle check, and of an
  // earlier one of the same pel.
  alignas(64) std::int64_t recent_r[slots] = {};
  alignas(64) std::int64_t recent_i[slots] = {};
  alignas(64) std::int64_t saved_r[slots] = {};
  alignas(64) std::int64_t saved_i[slots] = {};

  std::int64_t t = 0;  // steps taken by the group
  std::size_t live = 0;
  std::uint64_t spent = 0;

  // Gives a lane its next pel; false when there is none left. The lane then iterates
  // 0 + 0i at the point 0 (idle): that stays 0 and never escapes.
  //
  // The lane's first test is on |z0| = 0 where the reference's is on |c|: both pass, as the
  // batch filter took the pel only with |c| < 2. From then on both test |z1| = |c|, |z2|, ...
  auto take = [&](std::size_t lane) PEL_INLINE_LAMBDA {
    const std::int64_t p = source.take(lane_a[lane], lane_b[lane]);
    pel[lane] = p;
    return p >= 0;
  };
  // A lane starts from iterate 0 + 0i with count 0, or as an idle lane from a count so far
  // below 0 that it never reaches the cap: an idle lane is never done.
  for (std::size_t lane = 0; lane < K * n_lanes; ++lane) {
    const bool taken = take(lane);
    lane_n[lane] = taken ? 0 : idle_count;
    if (taken) ++live;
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
  each_vector<K>([&](auto k) PEL_INLINE_LAMBDA { n(k) = hn::Load(di, lane_n + k * n_lanes); });

  // The lanes of a mask as the bits of a word, lane 0 in bit 0: every byte StoreMaskBits
  // writes, for vectors of any length.
  auto lanes_of = [&](MI mask) PEL_INLINE_LAMBDA {
    std::uint8_t bytes[(max_lanes + 7) / 8] = {};
    const std::size_t written = hn::StoreMaskBits(di, mask, bytes);
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < written; ++i) bits |= std::uint64_t{bytes[i]} << (8 * i);
    return bits;
  };
  const std::uint64_t vector_bits =
      n_lanes == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n_lanes) - 1;
  // And back: the mask of the lanes of vector k that are set in the group's bits.
  auto mask_of = [&](const std::uint64_t* group_bits, std::size_t base) PEL_INLINE_LAMBDA {
    const std::uint64_t bits = (group_bits[base / 64] >> (base % 64)) & vector_bits;
    std::uint8_t bytes[8];
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return hn::LoadMaskBits(di, bytes);
  };

  const V four = hn::Set(d, 4.0);
  const V two = hn::Set(d, doubling_factor);
  const VI last_uncapped = hn::Set(di, never_escapes - 1);
  const VI cycle_spacing = hn::Set(di, cycle_check_steps);
  const VI zero = hn::Zero(di);

  // The points the steps read, lane_a and lane_b, behind pointers for read_afresh.
  const double* point_a = lane_a;
  const double* point_b = lane_b;

  // One step of vector k: its escape test, passed or not, and its next iterate. The count
  // goes up with every test passed. Returns the test's lanes.
  auto step = [&](auto k) PEL_INLINE_LAMBDA {
    // The squares of the iterate serve twice, for its modulus and for the next iterate's
    // real part, exactly as the reference computes them both times.
    const V zr2 = hn::Mul(zr(k), zr(k));
    const V zi2 = hn::Mul(zi(k), zi(k));
    // sqrt(s) < 2.0 is exactly s < 4.0 (see PelSource::fill).
    const MI passed = hn::RebindMask(di, hn::Lt(hn::Add(zi2, zr2), four));
    n(k) = hn::Sub(n(k), hn::VecFromMask(di, passed));
    // zr * 2.0 and zr + zr are the same double: doubling is exact, and overflows alike. The
    // multiply takes work off the add pipes, which also run the test.
    const V twice = hn::Mul(zr(k), two);
    zr(k) = hn::Add(hn::Sub(zr2, zi2), hn::Load(d, point_a + k * n_lanes));
    zi(k) = hn::Add(hn::Mul(twice, zi(k)), hn::Load(d, point_b + k * n_lanes));
    keep_in_registers(zr(k), zi(k));
    return passed;
  };

  while (live > 0) {
    for (std::int64_t i = 0; i < check_steps - 1; ++i) {
      read_afresh(point_a, point_b);
      each_vector<K>([&](auto k) PEL_INLINE_LAMBDA { step(k); });
    }
    t += check_steps;
    const bool cycle_check = (t & (cycle_check_steps - 1)) == 0;

    // The last step of the spacing, and the check of each vector right after it. A lane is
    // done when its test failed: once failed, it fails at every later step, so the count
    // stopped at the reference's (or past the cap at the cap's, where the reference stops
    // whatever the test says). The prefilter keeps |c| below 2 - 2^-12, and then a computed
    // modulus of at least 2 grows to a computed modulus of at least 2 + 2^-12 - 40 ulps at
    // the next step (|z^2 + c| >= |z|^2 - |c|, and the roundings of one step move it by less
    // than 10 ulps of |z|^2 + 2), on to infinity and NaN, which fail the test as well.
    //
    // A lane is also done when its count passed the cap, or when it is in a cycle: its
    // iterate is bitwise equal to an earlier iterate of the same pel. The iteration is a
    // fixed function of the iterate's bits, so such an orbit repeats forever through values
    // that all passed the test, and the pel ends at the cap.
    std::uint64_t done[words] = {};
    std::uint64_t escaped[words] = {};
    each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
      const std::size_t base = k * n_lanes;
      const MI passed = step(k);
      MI finished = hn::Or(hn::Not(passed), hn::Gt(n(k), last_uncapped));
      if (cycle_check) {
        // Until it escapes, a lane's count is the steps since it took its pel, and pels are
        // taken only at checks, after the cycle check there. So a count above the spacing
        // of the cycle checks means that the last one saw this pel already, and saved an
        // iterate of it: the first cycle check of each pel saves, and then every one at
        // which the count passes a power of two. Those gaps double (Brent), so a cycle of
        // any period is met once the gap exceeds it; most cycles inside the set have a
        // period dividing the spacing (1, 2, 4, ...), which the last check's iterate meets
        // as soon as the orbit settles. Idle lanes have counts below 0.
        const VI zr_bits = hn::BitCast(di, zr(k));
        const VI zi_bits = hn::BitCast(di, zi(k));
        const MI seen_before = hn::Gt(n(k), cycle_spacing);
        const MI same_as_saved = hn::And(hn::Eq(zr_bits, hn::Load(di, saved_r + base)),
                                         hn::Eq(zi_bits, hn::Load(di, saved_i + base)));
        const MI same_as_recent = hn::And(hn::Eq(zr_bits, hn::Load(di, recent_r + base)),
                                          hn::Eq(zi_bits, hn::Load(di, recent_i + base)));
        finished = hn::Or(finished, hn::And(seen_before, hn::Or(same_as_saved, same_as_recent)));
        hn::Store(zr_bits, di, recent_r + base);
        hn::Store(zi_bits, di, recent_i + base);
        // bit_width(n) > bit_width(before) exactly when n ^ before > before (0 <= before < n).
        const VI before = hn::Sub(n(k), cycle_spacing);
        const MI save = hn::Or(hn::Gt(zero, before), hn::Gt(hn::Xor(n(k), before), before));
        hn::Store(hn::IfThenElse(save, zr_bits, hn::Load(di, saved_r + base)), di, saved_r + base);
        hn::Store(hn::IfThenElse(save, zi_bits, hn::Load(di, saved_i + base)), di, saved_i + base);
      }
      done[base / 64] |= lanes_of(finished) << (base % 64);
      escaped[base / 64] |= lanes_of(hn::Not(passed)) << (base % 64);
    });
    std::uint64_t any_done = 0;
    for (std::size_t w = 0; w < words; ++w) any_done |= done[w];
    if (any_done == 0) continue;

    // The finished lanes take the next pels of the block: their counts out, their new
    // points into memory, and in the registers iterate 0 + 0i with count 0.
    each_vector<K>([&](auto k) PEL_INLINE_LAMBDA { hn::Store(n(k), di, lane_n + k * n_lanes); });
    std::uint64_t idled[words] = {};
    bool any_idled = false;
    for (std::size_t w = 0; w < words; ++w) {
      for (std::uint64_t left = done[w]; left != 0; left &= left - 1) {
        const std::size_t bit = static_cast<std::size_t>(std::countr_zero(left));
        const std::size_t lane = w * 64 + bit;
        const std::int64_t passed_tests = std::min(lane_n[lane], never_escapes);
        const bool lane_escaped = ((escaped[w] >> bit) & 1) != 0;
        counts[pel[lane]] = static_cast<std::int16_t>(lane_escaped ? passed_tests : never_escapes);
        spent += static_cast<std::uint64_t>(passed_tests);
        if (!take(lane)) {
          idled[w] |= std::uint64_t{1} << bit;
          any_idled = true;
          --live;
        }
      }
    }
    each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
      const MI fresh = mask_of(done, k * n_lanes);
      zr(k) = hn::IfThenZeroElse(hn::RebindMask(d, fresh), zr(k));
      zi(k) = hn::IfThenZeroElse(hn::RebindMask(d, fresh), zi(k));
      n(k) = hn::IfThenZeroElse(fresh, n(k));
    });
    if (any_idled) {
      // The block has run out of pels: those lanes idle from now on.
      each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
        const std::size_t base = k * n_lanes;
        n(k) = hn::IfThenElse(mask_of(idled, base), hn::Set(di, idle_count), n(k));
      });
    }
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

PEL_KERNEL_EXPORT(EscapeCounts);
PEL_KERNEL_EXPORT(KernelTarget);
PEL_KERNEL_EXPORT(KernelVectorLanes);
PEL_KERNEL_EXPORT(KernelLanes);

void escape_counts_fast(std::span<const double> line_real, std::span<const double> pel_imag,
                        std::span<std::int16_t> counts, KernelStats* stats) {
  PEL_KERNEL_DISPATCH(EscapeCounts)
  (line_real.data(), block_lines(line_real, pel_imag, counts), pel_imag.data(), pel_imag.size(),
   counts.data(), stats);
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
