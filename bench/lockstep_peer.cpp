// SPDX-License-Identifier: MIT
// The lockstep peer, compiled for every instruction set Highway knows here like the kernel.
// Each step is the kernel's: the same multiplies and adds in the same order, the squared
// modulus tested against 4.0, the count raised under the mask of the lanes still going.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lockstep_peer.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// foreach_target.h must come first.
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "count_range.h"
#include "escape_time.h"
#include "lockstep_peer.h"

HWY_BEFORE_NAMESPACE();
namespace pel {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DI = hn::RebindToSigned<D>;
using V = hn::Vec<D>;
using VI = hn::Vec<DI>;
using MI = hn::Mask<DI>;

// Steps between the looks whether every lane of the group has escaped.
constexpr int look_steps = 8;

inline volatile double peer_doubling_factor = 2.0;

#undef PEL_PEER_MASKED_COUNT
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_SVE || \
    HWY_TARGET == HWY_SVE2 || HWY_TARGET == HWY_SVE_256 || HWY_TARGET == HWY_SVE2_128
#define PEL_PEER_MASKED_COUNT 1
#else
#define PEL_PEER_MASKED_COUNT 0
#endif

// One step of one vector; false in the lanes that have escaped, for good.
HWY_INLINE void peer_step(V& zr, V& zi, VI& n, MI& going, V a, V b, V four, V two, VI minus_one) {
  const DI di;
  const V zr2 = hn::Mul(zr, zr);
  const V zi2 = hn::Mul(zi, zi);
  going = hn::And(going, hn::RebindMask(di, hn::Lt(hn::Add(zi2, zr2), four)));
#if PEL_PEER_MASKED_COUNT
  n = hn::IfThenElse(going, hn::Sub(n, minus_one), n);
#else
  n = hn::Sub(n, hn::VecFromMask(di, going));
  (void)minus_one;
#endif
  const V twice = hn::Mul(zr, two);
  zr = hn::Add(hn::Sub(zr2, zi2), a);
  zi = hn::Add(hn::Mul(twice, zi), b);
}

void PeerCounts(const double* line_real, std::size_t lines, const double* pel_imag,
                std::size_t width, std::int16_t* counts) {
  const D d;
  const DI di;
  const std::size_t n_lanes = hn::Lanes(d);
  const std::size_t group = 4 * n_lanes;
  const V four = hn::Set(d, 4.0);
  const V two = hn::Set(d, peer_doubling_factor);
  const VI minus_one = hn::Set(di, -1);
  const VI capped = hn::Set(di, largest_count);
  constexpr std::size_t max_group = 4 * HWY_LANES(double);
  alignas(64) double imag[max_group];
  alignas(64) std::int64_t n_out[max_group];
  for (std::size_t y = 0; y < lines; ++y) {
    const V a = hn::Set(d, line_real[y]);
    for (std::size_t x0 = 0; x0 < width; x0 += group) {
      // Past the line's end the lanes hold a point outside the circle.
      const std::size_t m = std::min(group, width - x0);
      std::fill_n(imag, group, 4.0);
      std::copy_n(pel_imag + x0, m, imag);
      const V b0 = hn::Load(d, imag), b1 = hn::Load(d, imag + n_lanes),
              b2 = hn::Load(d, imag + 2 * n_lanes), b3 = hn::Load(d, imag + 3 * n_lanes);
      // The reference's first test, on the point itself; then the first step tests
      // z0 = 0, which passes, and from then on both test z1 = c, z2, ...
      const V a2 = hn::Mul(a, a);
      MI g0 = hn::RebindMask(di, hn::Lt(hn::Add(hn::Mul(b0, b0), a2), four));
      MI g1 = hn::RebindMask(di, hn::Lt(hn::Add(hn::Mul(b1, b1), a2), four));
      MI g2 = hn::RebindMask(di, hn::Lt(hn::Add(hn::Mul(b2, b2), a2), four));
      MI g3 = hn::RebindMask(di, hn::Lt(hn::Add(hn::Mul(b3, b3), a2), four));
      V zr0 = hn::Zero(d), zr1 = zr0, zr2 = zr0, zr3 = zr0;
      V zi0 = zr0, zi1 = zr0, zi2 = zr0, zi3 = zr0;
      VI n0 = hn::Zero(di), n1 = n0, n2 = n0, n3 = n0;
      // Every count is the tests passed in a row; past the cap, the cap's.
      for (int steps = 0; steps < largest_count;) {
        for (int i = 0; i < look_steps; ++i) {
          peer_step(zr0, zi0, n0, g0, a, b0, four, two, minus_one);
          peer_step(zr1, zi1, n1, g1, a, b1, four, two, minus_one);
          peer_step(zr2, zi2, n2, g2, a, b2, four, two, minus_one);
          peer_step(zr3, zi3, n3, g3, a, b3, four, two, minus_one);
        }
        steps += look_steps;
        if (hn::AllFalse(di, hn::Or(hn::Or(g0, g1), hn::Or(g2, g3)))) break;
      }
      hn::Store(hn::Min(n0, capped), di, n_out);
      hn::Store(hn::Min(n1, capped), di, n_out + n_lanes);
      hn::Store(hn::Min(n2, capped), di, n_out + 2 * n_lanes);
      hn::Store(hn::Min(n3, capped), di, n_out + 3 * n_lanes);
      for (std::size_t i = 0; i < m; ++i) {
        counts[y * width + x0 + i] = static_cast<std::int16_t>(n_out[i]);
      }
    }
  }
}

const char* PeerTarget() { return hwy::TargetName(HWY_TARGET); }

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace pel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pel {

HWY_EXPORT(PeerCounts);
HWY_EXPORT(PeerTarget);

void lockstep_peer_counts(std::span<const double> line_real, std::span<const double> pel_imag,
                          std::span<std::int16_t> counts) {
  HWY_DYNAMIC_DISPATCH(PeerCounts)
  (line_real.data(), block_lines(line_real, pel_imag, counts), pel_imag.data(), pel_imag.size(),
   counts.data());
}

const char* lockstep_peer_target() { return HWY_DYNAMIC_DISPATCH(PeerTarget)(); }

}  // namespace pel
#endif  // HWY_ONCE
