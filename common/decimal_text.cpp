// SPDX-License-Identifier: MIT
#include "decimal_text.h"

#include <cstdlib>
#include <limits>
#include <string>

namespace pel {
namespace {

// Tests fixed characters, so the result does not depend on the locale and a negative char is no
// problem, as it would be for isspace().
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_blanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  return i;
}

}  // namespace

// One pass over the digits feeds two results: a value clamped to the int64 range and the low byte
// of the exact number. Text without digits gives 0 for both.
IntegerText convert_integer(std::string_view text) {
  std::size_t i = skip_blanks(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  constexpr std::uint64_t limit = std::uint64_t{1} << 63;  // magnitude of int64's minimum
  std::uint64_t magnitude = 0;
  unsigned low = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Reducing modulo 256 at each digit keeps the byte exact at any length: "300" goes 3, 30, 44.
    low = (low * 10 + digit) & 0xFFu;
    // Tested before multiplying, so the product cannot wrap. Once at the limit, the magnitude
    // fails this test for every further digit and stays there.
    if (magnitude <= (limit - digit) / 10) {
      magnitude = magnitude * 10 + digit;
    } else {
      magnitude = limit;  // saturate; the low byte keeps following the exact value
    }
  }

  IntegerText result;
  if (negative) {
    // The magnitude 2^63 has no positive int64 to negate, so the minimum is given directly.
    result.value = magnitude >= limit ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude);
    // Two's complement of the byte: "-1" gives 255, and 0 stays 0.
    result.low_byte = static_cast<std::uint8_t>((0x100u - low) & 0xFFu);
  } else {
    result.value = magnitude >= limit ? std::numeric_limits<std::int64_t>::max()
                                      : static_cast<std::int64_t>(magnitude);
    result.low_byte = static_cast<std::uint8_t>(low);
  }
  return result;
}

double convert_real(std::string_view text) {
  std::size_t i = skip_blanks(text);
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) ++digits;
  }
  // "5." and ".5" pass; a lone sign or point ends here.
  if (digits == 0) return 0.0;
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // An exponent counts only with a digit: "2e+" is read as 2.
    if (j < text.size() && is_digit(text[j])) {
      while (j < text.size() && is_digit(text[j])) ++j;
      end = j;
    }
  }
  // The prefix is now plain decimal text, which strtod rounds correctly in the C locale.
  const std::string number(text.substr(start, end - start));
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace pel
