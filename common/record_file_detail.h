// SPDX-License-Identifier: MIT
// The fast paths of record files, kept apart from the interface: ready-made records for the
// small values every count and colour code has, and the common short record read eight bytes
// at a time. Both give exactly what the plain code would.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pel::detail {

// The records of 0 to small_values - 1, ready made: digits, CR, LF, padded to 8 bytes.
inline constexpr std::size_t small_values = 1024;
struct SmallRecords {
  char text[small_values][8] = {};
  std::uint8_t length[small_values] = {};
};
constexpr SmallRecords make_small_records() {
  SmallRecords r;
  for (std::size_t v = 0; v < small_values; ++v) {
    char digits[4] = {};
    std::size_t n = 0;
    std::size_t rest = v;
    do {
      digits[n++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    for (std::size_t i = 0; i < n; ++i) r.text[v][i] = digits[n - 1 - i];
    r.text[v][n] = '\r';
    r.text[v][n + 1] = '\n';
    r.length[v] = static_cast<std::uint8_t>(n + 2);
  }
  return r;
}
inline constexpr SmallRecords small_records = make_small_records();

// The common record, 1 to 6 digits and a line end with or without its carriage return,
// read in place from p (at least fast_record_bytes readable): it converts exactly as its
// line would. Returns the bytes it takes, or 0 for any other line.
inline constexpr std::size_t fast_record_bytes = 16;
inline std::size_t read_short_record(const char* p, std::uint64_t& value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    // A byte outside '0'..'9' gets its top bit set in one of the two terms. Carries and
    // borrows only run towards later bytes, so the first such byte is found right.
    constexpr std::uint64_t ones = 0x0101010101010101;
    const std::uint64_t outside = ((w + 0x46 * ones) | (w - 0x30 * ones)) & (0x80 * ones);
    // The bit where the first byte that is not a digit begins (64 when there is none).
    const unsigned first = static_cast<unsigned>(std::countr_zero(outside)) & ~7u;
    if (first < 8 || first > 48) return 0;  // no digits, or more than 6
    const std::size_t digits = first / 8;
    // The line end, from the same eight bytes: LF, or CR LF.
    const std::uint64_t end = w >> first;
    std::size_t length = 0;
    if ((end & 0xFF) == '\n') {
      length = digits + 1;
    } else if ((end & 0xFFFF) == ('\r' | '\n' << 8)) {
      length = digits + 2;
    } else {
      return 0;
    }
    // The digits, first one in the lowest byte, moved to the top as if led by zeros, then
    // summed pairwise: two digits per 16 bits, four per 32, all eight.
    std::uint64_t v = (w - 0x30 * ones) << (64 - first);
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
    v = (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
    value = v;
    return length;
  } else {
    std::uint64_t v = 0;
    std::size_t digits = 0;
    for (; digits < 6 && p[digits] >= '0' && p[digits] <= '9'; ++digits) {
      v = v * 10 + static_cast<std::uint64_t>(p[digits] - '0');
    }
    std::size_t length = 0;
    if (p[digits] == '\n') {
      length = digits + 1;
    } else if (p[digits] == '\r' && p[digits + 1] == '\n') {
      length = digits + 2;
    }
    if (digits == 0 || length == 0) return 0;
    value = v;
    return length;
  }
}

}  // namespace pel::detail
