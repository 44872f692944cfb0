// SPDX-License-Identifier: MIT
// Conversion of decimal text into numbers, the way both programs read their arguments and
// records: a number is taken from the front of the text, whatever follows it is ignored, and
// text that holds no number gives 0. Nothing here can fail or overflow.
#pragma once

#include <cstdint>
#include <string_view>

namespace pel {

struct IntegerText {
  std::int64_t value = 0;     // the value, saturated at the limits of int64
  std::uint8_t low_byte = 0;  // low 8 bits of the exact value in two's complement
};

// Leading white space, an optional sign, then digits up to the first non-digit.
IntegerText convert_integer(std::string_view text);

// Leading white space, an optional sign, digits with an optional decimal point, and an
// optional exponent ("e" or "E", optional sign, digits). Hexadecimal, "inf" and "nan" are
// not numbers here and give 0.0; a value too large for a double gives an infinity.
double convert_real(std::string_view text);

inline bool fits_int16(std::int64_t value) { return value >= -32768 && value <= 32767; }

}  // namespace pel
