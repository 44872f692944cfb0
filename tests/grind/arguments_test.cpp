// SPDX-License-Identifier: MIT
// Command-line conversion into the run record.
#include "arguments.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pel {
namespace {

// Puts a program name in front, so the first word lands at argv[1] as on a real command line.
ArgumentCheck read(std::initializer_list<const char*> words, RunRecord& record) {
  std::vector<const char*> argv{"pelgrind"};
  argv.insert(argv.end(), words);
  return read_arguments(static_cast<int>(argv.size()), argv.data(), record);
}

TEST(ReadArguments, ConvertsTheFirstUsageExample) {
  RunRecord r;
  // The seventh word is ignored.
  ASSERT_EQ(read({"-2.000", "-1.250", "320", "200", "2.500", "mandata.tmp", "extra"}, r),
            ArgumentCheck::ok);
  EXPECT_EQ(r.x_real, -2.0);
  EXPECT_EQ(r.y_imag, -1.25);
  EXPECT_EQ(r.xdots, 320);
  EXPECT_EQ(r.ydots, 200);
  // The range divided by the dots: 2.5 / 320 = 0.0078125.
  EXPECT_EQ(r.column_step, 2.5 / 320);
  EXPECT_EQ(r.line_step, 2.5 / 200);
  EXPECT_EQ(r.out_file, "mandata.tmp");
}

TEST(ReadArguments, Failures) {
  RunRecord r;
  EXPECT_EQ(read({"1", "2", "3", "4", "5"}, r), ArgumentCheck::too_few);
  EXPECT_EQ(read({"0", "0", "32768", "4", "1", "f"}, r), ArgumentCheck::xdots_out_of_range);
  EXPECT_EQ(read({"0", "0", "4", "-32769", "1", "f"}, r), ArgumentCheck::ydots_out_of_range);
  // Too large even for 64 bits, this must be reported as out of range and not wrap to a small
  // size.
  EXPECT_EQ(read({"0", "0", "99999999999999999999", "1", "1", "f"}, r),
            ArgumentCheck::xdots_out_of_range);
  // Both ends of the signed 16-bit range are accepted, negative sizes included.
  EXPECT_EQ(read({"0", "0", "-32768", "32767", "1", "f"}, r), ArgumentCheck::ok);
}

TEST(ReadArguments, ZeroSizeGivesIeeeSteps) {
  RunRecord r;
  // A size that is no number still passes, and 2.5 / 0 gives infinity.
  ASSERT_EQ(read({"0", "0", "0", "abc", "2.5", "f"}, r), ArgumentCheck::ok);
  EXPECT_TRUE(std::isinf(r.column_step));
  RunRecord z;
  // The range "junk" counts as 0, so the steps are 0 / 0, which is NaN, and 0 / 7 = 0.
  ASSERT_EQ(read({"0", "0", "0", "7", "junk", "f"}, z), ArgumentCheck::ok);
  EXPECT_TRUE(std::isnan(z.column_step));
  EXPECT_EQ(z.line_step, 0.0);
}

}  // namespace
}  // namespace pel
