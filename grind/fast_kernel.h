// The fast escape-time kernel: SIMD over many pels at once, with the instruction set chosen
// at run time. Every count it gives is bit-identical to escape_count_reference().
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pel {

// What one call did, for the benchmarks: the vector steps taken by the whole group of lanes
// and the lane iterations spent on pels (the rest of the lane slots idled or overshot).
struct KernelStats {
  std::uint64_t steps = 0;
  std::uint64_t lane_slots = 0;
  std::uint64_t lane_iterations = 0;
};

// Counts of line_real.size() lines of pel_imag.size() pels each, line by line: count
// [y * width + x] is escape_count_reference(line_real[y], pel_imag[x]).
void escape_counts_fast(std::span<const double> line_real, std::span<const double> pel_imag,
                        std::span<std::int16_t> counts, KernelStats* stats = nullptr);

// The instruction set the kernel runs on here ("AVX2", "AVX3", "NEON", ...), the doubles in
// one of its vectors, and the lanes it keeps in flight.
const char* fast_kernel_target();
std::size_t fast_kernel_vector_lanes();
std::size_t fast_kernel_lanes();

}  // namespace pel
