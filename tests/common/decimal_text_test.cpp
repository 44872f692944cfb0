// SPDX-License-Identifier: MIT
// Number conversion from text: what a number prefix is, and that nothing overflows.
#include "decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pel {
namespace {

// Checks text to number conversion against tables of inputs and expected results. Each integer
// case holds the value, which stops at the 64-bit limits, beside the low byte, which follows the
// full number however long it is. Separate tests cover the 16-bit range check and the conversion
// to double, including overflow to infinity.
struct IntegerCase {
  const char* text;
  std::int64_t value;
  int low_byte;
};

TEST(ConvertInteger, Table) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  // The low byte is the number modulo 256, also below zero: -200 + 256 = 56, and -32769 + 129 *
  // 256 = 255.
  const IntegerCase cases[] = {
      {"", 0, 0},
      {"   ", 0, 0},
      {"abc", 0, 0},
      {"320", 320, 64},
      {"  \t-200x", -200, 56},
      {"+17", 17, 17},
      {"--5", 0, 0},
      {"- 5", 0, 0},
      {"12.9", 12, 12},
      {"1e3", 1, 1},
      {"0x10", 0, 0},
      {"32768", 32768, 0},
      {"-32769", -32769, 255},
      {"9223372036854775807", max, 255},
      {"9223372036854775808", max, 0},
      {"-9223372036854775808", min, 0},
      {"99999999999999999999999999", max, 255},        // 10^26 - 1 = ...ff in the low byte
      {"-100000000000000000000000000000000", min, 0},  // 10^32 is a multiple of 256
      {"256000000000000000000000000000000001", max, 1},
  };
  for (const auto& c : cases) {
    const IntegerText t = convert_integer(c.text);
    EXPECT_EQ(t.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(t.low_byte, c.low_byte) << '"' << c.text << '"';
  }
}

TEST(ConvertInteger, SixteenBitRange) {
  // Both ends of the range are inside; one step beyond either is out.
  EXPECT_TRUE(fits_int16(-32768));
  EXPECT_TRUE(fits_int16(32767));
  EXPECT_FALSE(fits_int16(32768));
  EXPECT_FALSE(fits_int16(-32769));
}

TEST(ConvertReal, Table) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"-2.000", -2.0},     {"  -1.250", -1.25},  {"2.5e0", 2.5}, {"1E-3", 1e-3}, {"+.5", 0.5},
      {"5.", 5.0},          {".", 0.0},           {"", 0.0},      {"abc", 0.0},   {"nan", 0.0},
      {"inf", 0.0},         {"-infinity", 0.0},   {"0x1p3", 0.0}, {"1e", 1.0},    {"1e+", 1.0},
      {"2.5e-2xyz", 0.025}, {"0.00001", 0.00001}, {"1,5", 1.0},   {"-0", -0.0},   {"1e-400", 0.0},
  };
  for (const auto& c : cases) {
    const double v = convert_real(c.text);
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    // -0.0 == 0.0 holds, so only the sign bit shows that "-0" kept its minus.
    EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << '"' << c.text << '"';
  }
  // A number too large becomes infinity with its sign, whereas the words inf and -infinity in the
  // table read as 0.
  EXPECT_EQ(convert_real("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(convert_real("-1e999"), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace pel
