// SPDX-License-Identifier: MIT
// The fast escape-time kernel: SIMD over many pels at once, with the instruction set chosen
// at run time. Every count it gives is bit-identical to escape_count_reference().
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "escape_time.h"

namespace pel {

// The block kernel whose every count is escape_counts_reference()'s.
void escape_counts_fast(std::span<const double> line_real, std::span<const double> pel_imag,
                        std::span<std::int16_t> counts, KernelStats* stats = nullptr);

// The kernel's step loop alone, for the benchmark's floor: its group of lanes, all on the
// point a + bi, runs steps steps with no checks. Returns the sum of the lanes' counts.
std::int64_t fast_kernel_steps_alone(double a, double b, std::int64_t steps);

// The instruction set the kernel runs on here ("AVX2", "AVX3", "NEON", ...), the doubles in
// one of its vectors, and the lanes it keeps in flight.
const char* fast_kernel_target();
std::size_t fast_kernel_vector_lanes();
std::size_t fast_kernel_lanes();

// The instruction sets the kernel was compiled for (Highway's target bits), and those of
// them that this processor runs, one bit each, best first (kernel_target.h). Tests that
// force a target walk the second list; in a program that links libhwy it follows
// hwy::SetSupportedTargetsForTest while one is forced.
std::int64_t fast_kernel_compiled_targets();
std::vector<std::int64_t> fast_kernel_targets();

}  // namespace pel
