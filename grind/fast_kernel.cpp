// SPDX-License-Identifier: MIT
// The fast escape-time kernel, compiled once for every instruction set Highway knows here and
// dispatched at run time to the best one the processor has.
//
// A group of vectors is kept in flight, each lane iterating one pel, so that the long
// dependency chain of one iteration overlaps with the others. Every few steps the lanes
// whose pels have finished take the next pels of the block, so one slow pel never holds up
// the others; that hand-over is itself vector work (compress the finished lanes out, expand
// the next points in). The arithmetic is the reference iteration, operation for operation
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
// mostly fixed (the pipeline waits for the last step's tests, then restarts). After a cycle
// check at which few lanes finished, few are about to (the pels in flight are slow ones),
// so the next check is the next cycle check, long_check_steps on.
constexpr std::int64_t check_steps = 32;
constexpr std::int64_t cycle_check_steps = 64;
constexpr std::int64_t long_check_steps = cycle_check_steps;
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
  // sqrt(s) < 2.0 is exactly s < 4.0 (see fill_source).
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

#if HWY_TARGET == HWY_AVX2
// AVX2 moves 64-bit lanes with a permute of 32-bit halves, by a row of these tables for each
// of the 16 masks of 4 lanes: where compress takes each lane of its result from, and where
// expand does (the lanes below a lane that are in the mask). Highway's own Compress copies
// its table to the stack at every call, and its PopulationCount of 64-bit lanes takes a
// dozen instructions here.
struct PermuteTables {
  alignas(32) std::int32_t compress[16][8] = {};
  alignas(32) std::int32_t expand[16][8] = {};
};
constexpr PermuteTables make_permute_tables() {
  PermuteTables t;
  for (int mask = 0; mask < 16; ++mask) {
    int taken = 0;
    for (int lane = 0; lane < 4; ++lane) {
      t.expand[mask][2 * lane] = 2 * taken;
      t.expand[mask][2 * lane + 1] = 2 * taken + 1;
      if ((mask >> lane) & 1) {
        t.compress[mask][2 * taken] = 2 * lane;
        t.compress[mask][2 * taken + 1] = 2 * lane + 1;
        ++taken;
      }
    }
  }
  return t;
}
inline constexpr PermuteTables permute_tables = make_permute_tables();

HWY_INLINE unsigned mask_bits(MI mask) {
  return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(mask.raw)));
}
#endif

// The lanes of v under mask, moved down to the first lanes in order. (Highway's Compress for
// 64-bit lanes on AVX-512 copies a table of 256 words to the stack at every call.)
HWY_INLINE VI compress(VI v, MI mask) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  return VI{_mm512_maskz_compress_epi64(mask.raw, v.raw)};
#elif HWY_TARGET == HWY_AVX2
  const __m256i index =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(permute_tables.compress[mask_bits(mask)]));
  return VI{_mm256_permutevar8x32_epi32(v.raw, index)};
#else
  return hn::Compress(v, mask);
#endif
}

// For each lane of a vector whose fresh lanes are the bits of fresh, how many fresh lanes
// lie below it: the place in the list of new pels that the lane takes.
HWY_INLINE VI expand_index([[maybe_unused]] MI fresh, [[maybe_unused]] const std::int64_t* below) {
  const DI di;
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  return hn::Zero(di);  // expand finds the places itself
#elif HWY_TARGET == HWY_AVX2
  return VI{
      _mm256_load_si256(reinterpret_cast<const __m256i*>(permute_tables.expand[mask_bits(fresh)]))};
#else
  const hn::RebindToUnsigned<DI> du;
  const VI bits = hn::Set(di, static_cast<std::int64_t>(lanes_of(fresh)));
  return hn::BitCast(di, hn::PopulationCount(hn::BitCast(du, hn::And(bits, hn::Load(di, below)))));
#endif
}

// The fresh lanes of old take from[0], from[1], ... in lane order; the others keep their
// values. index is expand_index's.
template <class DT, class T>
HWY_INLINE hn::Vec<DT> expand(DT dt, hn::Vec<DT> old, hn::Mask<DT> fresh, const T* from,
                              [[maybe_unused]] VI index) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  if constexpr (std::is_floating_point_v<T>) {
    return hn::Vec<DT>{_mm512_mask_expand_pd(old.raw, fresh.raw, hn::LoadU(dt, from).raw)};
  } else {
    return hn::Vec<DT>{_mm512_mask_expand_epi64(old.raw, fresh.raw, hn::LoadU(dt, from).raw)};
  }
#elif HWY_TARGET == HWY_AVX2
  const DI di;
  const VI moved{_mm256_permutevar8x32_epi32(hn::BitCast(di, hn::LoadU(dt, from)).raw, index.raw)};
  return hn::IfThenElse(fresh, hn::BitCast(dt, moved), old);
#else
  return hn::IfThenElse(
      fresh, hn::TableLookupLanes(hn::LoadU(dt, from), hn::IndicesFromVec(dt, index)), old);
#endif
}

// Points closer to the circle of radius 2 than this (in squared modulus) are iterated by
// the reference loop itself; see the note on escapes in escape_counts_group.
constexpr double near_circle = 4.0 - 1.0 / 1024.0;

// The pels of a block that need iterating, in scan order, with their points: the list the
// lanes take their next pels from. Entries from ready on are idle pels (pel -1 at the point
// 0), so that a vector may read past the end of the list.
template <std::size_t slots>
struct PelSource {
  static constexpr std::size_t capacity = 4 * slots;
  static constexpr std::size_t size = capacity + slots + 2 * max_lanes;

  const double* line_real = nullptr;
  const double* pel_imag = nullptr;
  std::size_t width = 0;
  std::size_t total = 0;
  std::int16_t* counts = nullptr;
  std::size_t next = 0;  // the next pel of the block to look at
  std::size_t x = 0;
  std::size_t y = 0;
  std::size_t used = 0;
  std::size_t ready = 0;
  alignas(64) double a[size];
  alignas(64) double b[size];
  alignas(64) std::int64_t pel[size];

  bool exhausted() const { return next == total; }
};

// Tops up the list of pels to iterate from the block, a vector of one line's pels at a time.
// The others are settled here: a point at modulus 2 or more has count 0.
template <std::size_t slots>
HWY_INLINE void fill_source(PelSource<slots>& s) {
  const D d;
  const DI di;
  const std::size_t n_lanes = hn::Lanes(d);
  const std::size_t left = s.ready - s.used;
  std::memmove(s.a, s.a + s.used, left * sizeof(double));
  std::memmove(s.b, s.b + s.used, left * sizeof(double));
  std::memmove(s.pel, s.pel + s.used, left * sizeof(std::int64_t));
  s.used = 0;
  s.ready = left;
  const V four = hn::Set(d, 4.0);
  const V inner = hn::Set(d, near_circle);
  const VI first_lanes = hn::Iota(di, 0);
  const hn::Rebind<std::int16_t, D> d16;  // as many counts as doubles
  alignas(64) double tail[max_lanes];
  while (s.ready + n_lanes <= PelSource<slots>::capacity && !s.exhausted()) {
    const std::size_t p = s.next;
    const std::size_t m = std::min(n_lanes, s.width - s.x);
    const double pa = s.line_real[s.y];
    const double* imag = s.pel_imag + s.x;
    if (m < n_lanes) {
      // Past the line's end the lanes hold a point outside the circle, which is never taken.
      std::fill_n(tail, n_lanes, 4.0);
      std::copy_n(imag, m, tail);
      imag = tail;
    }
    s.next += m;
    s.x += m;
    if (s.x == s.width) {
      s.x = 0;
      ++s.y;
    }
    // The reference tests sqrt(b*b + a*a) < 2.0. For a correctly rounded square root that is
    // exactly b*b + a*a < 4.0: the root is monotonic, sqrt(4.0) is 2.0, and the largest
    // double below 4.0, 4 - 2^-51, has a root that rounds to 2 - 2^-52 < 2.0. A NaN fails
    // both tests.
    const V vb = hn::LoadU(d, imag);
    const V va = hn::Set(d, pa);
    const V modulus = hn::Add(hn::Mul(vb, vb), hn::Mul(va, va));
    const MI inside = hn::RebindMask(di, hn::Lt(modulus, inner));
    const std::uint64_t near = lanes_of(
        hn::RebindMask(di, hn::And(hn::Not(hn::Lt(modulus, inner)), hn::Lt(modulus, four))));
    // Every pel of the segment counts 0 for now: those outside keep it, the others get
    // theirs from the reference loop here or from a lane later.
    if (m == n_lanes) {
      hn::StoreU(hn::Zero(d16), d16, s.counts + p);
    } else {
      std::fill_n(s.counts + p, m, std::int16_t{0});
    }
    for (std::uint64_t bits = near; bits != 0; bits &= bits - 1) {
      const std::size_t lane = static_cast<std::size_t>(std::countr_zero(bits));
      s.counts[p + lane] = escape_count_reference(pa, imag[lane]);
    }
    hn::StoreU(va, d, s.a + s.ready);
    hn::StoreU(hn::BitCast(d, compress(hn::BitCast(di, vb), inside)), d, s.b + s.ready);
    const VI pels = hn::Add(first_lanes, hn::Set(di, static_cast<std::int64_t>(p)));
    hn::StoreU(compress(pels, inside), di, s.pel + s.ready);
    s.ready += hn::CountTrue(di, inside);
  }
  // The idle pels after the list, as many as one hand-over of every lane may read.
  std::fill_n(s.a + s.ready, PelSource<slots>::size - s.ready, 0.0);
  std::fill_n(s.b + s.ready, PelSource<slots>::size - s.ready, 0.0);
  std::fill_n(s.pel + s.ready, PelSource<slots>::size - s.ready, std::int64_t{-1});
}

template <std::size_t K>
void escape_counts_group(const double* line_real, std::size_t lines, const double* pel_imag,
                         std::size_t width, std::int16_t* counts, KernelStats* stats) {
  const D d;
  const DI di;
  const std::size_t n_lanes = hn::Lanes(d);
  constexpr std::size_t slots = K * max_lanes;
  const std::size_t lanes = K * n_lanes;

  PelSource<slots> source;
  source.line_real = line_real;
  source.pel_imag = pel_imag;
  source.width = width;
  source.total = lines * width;
  source.counts = counts;
  fill_source(source);

  // The group's lanes in memory: the point, read at every step, and the pel. The iterate
  // and the count live in registers.
  alignas(64) double lane_a[slots];
  alignas(64) double lane_b[slots];
  alignas(64) std::int64_t pel[slots];
  // For the cycle checks: the bits of the iterate at the last cycle check, and of an
  // earlier one of the same pel.
  alignas(64) std::int64_t recent_r[slots] = {};
  alignas(64) std::int64_t recent_i[slots] = {};
  alignas(64) std::int64_t saved_r[slots] = {};
  alignas(64) std::int64_t saved_i[slots] = {};
  // The finished pels of one hand-over and their counts, a vector's worth at a time.
  alignas(64) std::int64_t out_pel[slots + max_lanes];
  alignas(64) std::int64_t out_count[slots + max_lanes];
  // Lane l of a vector holds the bits of the lanes below it.
  alignas(64) std::int64_t below[max_lanes];
  for (std::size_t l = 0; l < max_lanes; ++l) {
    below[l] = static_cast<std::int64_t>((std::uint64_t{1} << l) - 1);
  }

  std::int64_t t = 0;  // steps taken by the group
  std::int64_t window = check_steps;

  const V four = hn::Set(d, 4.0);
  const V two = hn::Set(d, doubling_factor);
  const VI minus_one = hn::Set(di, -1);
  const VI last_uncapped = hn::Set(di, never_escapes - 1);
  const VI capped = hn::Set(di, never_escapes);
  const VI cycle_spacing = hn::Set(di, cycle_check_steps);
  const VI idle = hn::Set(di, idle_count);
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

  // Every lane takes the first pels of the list, in order, and starts from iterate 0 + 0i
  // with count 0; where the list runs out, a lane idles: it iterates 0 + 0i at the point 0,
  // which stays 0 and never escapes, from a count so far below 0 that it never reaches the
  // cap, so it is never done.
  //
  // A lane's first test is on |z0| = 0 where the reference's is on |c|: both pass, as the
  // list holds only pels with |c| < 2. From then on both test |z1| = |c|, |z2|, ...
  each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
    const std::size_t base = k * n_lanes;
    hn::Store(hn::LoadU(d, source.a + base), d, lane_a + base);
    hn::Store(hn::LoadU(d, source.b + base), d, lane_b + base);
    const VI p = hn::LoadU(di, source.pel + base);
    hn::Store(p, di, pel + base);
    n(k) = hn::IfThenElse(hn::Lt(p, zero), idle, zero);
  });
  std::size_t live = std::min(lanes, source.ready);
  source.used = live;

  // The points the steps read, lane_a and lane_b, behind pointers for read_afresh.
  const double* point_a = lane_a;
  const double* point_b = lane_b;

  while (live > 0) {
    for (std::int64_t i = 0; i < window - 1; ++i) {
      read_afresh(point_a, point_b);
      each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
        step(zr(k), zi(k), n(k), point_a + k * n_lanes, point_b + k * n_lanes, four, two,
             minus_one);
      });
    }
    t += window;
    const bool cycle_check = (t & (cycle_check_steps - 1)) == 0;

    // The last step of the window, and the check of each vector right after it. A lane is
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
    std::size_t finished_lanes = 0;
    const MI none = hn::FirstN(di, 0);
    MI done_0 = none, done_1 = none, done_2 = none, done_3 = none, done_4 = none, done_5 = none,
       done_6 = none, done_7 = none;
    auto done = [&](auto k) PEL_INLINE_LAMBDA -> MI& {
      return v<k>(done_0, done_1, done_2, done_3, done_4, done_5, done_6, done_7);
    };
    MI escaped_0 = none, escaped_1 = none, escaped_2 = none, escaped_3 = none, escaped_4 = none,
       escaped_5 = none, escaped_6 = none, escaped_7 = none;
    auto escaped = [&](auto k) PEL_INLINE_LAMBDA -> MI& {
      return v<k>(escaped_0, escaped_1, escaped_2, escaped_3, escaped_4, escaped_5, escaped_6,
                  escaped_7);
    };
    std::size_t place_0 = 0, place_1 = 0, place_2 = 0, place_3 = 0, place_4 = 0, place_5 = 0,
                place_6 = 0, place_7 = 0;
    auto place = [&](auto k) PEL_INLINE_LAMBDA -> std::size_t& {
      return v<k>(place_0, place_1, place_2, place_3, place_4, place_5, place_6, place_7);
    };
    each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
      const std::size_t base = k * n_lanes;
      const MI passed =
          step(zr(k), zi(k), n(k), point_a + base, point_b + base, four, two, minus_one);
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
      done(k) = finished;
      escaped(k) = hn::Not(passed);
      // Where the vector's finished lanes go in the lists out and in: after the lanes of
      // the vectors before it, worked out here so that the hand-over's vectors do not wait
      // on each other.
      place(k) = finished_lanes;
      finished_lanes += hn::CountTrue(di, finished);
    });
    // Once a cycle check has seen no more than a quarter of the lanes finish, the next
    // window runs on to the next cycle check.
    window = cycle_check && 4 * finished_lanes * static_cast<std::size_t>(long_check_steps) <=
                                lanes * static_cast<std::size_t>(window)
                 ? long_check_steps
                 : check_steps;
    if (finished_lanes == 0) continue;

    // Which lane takes which pel changes no count, as each pel's iteration is its own.
    // The finished lanes hand over, vector by vector and without a branch on a vector's
    // lanes: their pels and counts out (an escaped lane's count is its passed tests, up to
    // the cap; one that did not escape ran into the cap or a cycle), and the next pels of the
    // list in, in lane order, with iterate 0 + 0i and count 0, or an idle count where the
    // list has run out.
    if (source.ready - source.used < finished_lanes && !source.exhausted()) fill_source(source);
    const std::size_t available = source.ready - source.used;
    live = live - finished_lanes + std::min(available, finished_lanes);
    each_vector<K>([&](auto k) PEL_INLINE_LAMBDA {
      const std::size_t base = k * n_lanes;
      const MI fresh = done(k);
      const VI escaped_count = hn::Min(n(k), capped);
      const VI count = hn::IfThenElse(escaped(k), escaped_count, capped);
      const VI old_pel = hn::Load(di, pel + base);
      hn::StoreU(compress(count, fresh), di, out_count + place(k));
      hn::StoreU(compress(old_pel, fresh), di, out_pel + place(k));
      spent = hn::Add(spent, hn::IfThenElseZero(fresh, escaped_count));

      const VI index = expand_index(fresh, below);
      const std::size_t from = source.used + place(k);
      const hn::Mask<D> fresh_d = hn::RebindMask(d, fresh);
      hn::Store(expand(d, hn::Load(d, lane_a + base), fresh_d, source.a + from, index), d,
                lane_a + base);
      hn::Store(expand(d, hn::Load(d, lane_b + base), fresh_d, source.b + from, index), d,
                lane_b + base);
      const VI p = expand(di, old_pel, fresh, source.pel + from, index);
      hn::Store(p, di, pel + base);
      zr(k) = hn::IfThenZeroElse(fresh_d, zr(k));
      zi(k) = hn::IfThenZeroElse(fresh_d, zi(k));
      n(k) = hn::IfThenElse(fresh, hn::IfThenElse(hn::Lt(p, zero), idle, zero), n(k));
    });
    source.used = std::min(source.used + finished_lanes, source.ready);
    for (std::size_t i = 0; i < finished_lanes; ++i) {
      counts[out_pel[i]] = static_cast<std::int16_t>(out_count[i]);
    }
  }

  if (stats != nullptr) {
    alignas(64) std::int64_t by_lane[max_lanes];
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
  escape_counts_group<group_vectors>(line_real, lines, pel_imag, width, counts, stats);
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
    // The points are read from memory at every step, as in the kernel, whose hand-overs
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
