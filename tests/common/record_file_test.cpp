// Reading and writing record files: every reading rule in one table, then the writer.
#include "record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace pel {
namespace {

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::int64_t> values;  // the records read, in order, past the end too
};

const ReadCase read_cases[] = {
    {"crlf", "2\r\n1\r\n3\r\n0\r\n", {2, 1, 3, 0, 0}},
    {"bare_lf_reads_like_crlf", "2\n1\n3\n0\n", {2, 1, 3, 0, 0}},
    {"cr_dropped_anywhere", "1\r2\r\n\r3\n", {12, 3, 0}},
    {"blank_then_digit_and_trailing_letters", " 7\n7abc\nxyz\n", {7, 7, 0, 0}},
    {"signs", "-12\n+5\n- 3\n", {-12, 5, 0}},
    {"empty_line_is_a_record", "4\n\n5\n", {4, 0, 5}},
    {"last_line_without_line_end", "8\n9", {8, 9, 0, 0}},
    {"reads_past_the_end_stay_zero", "1\n2\n3\n", {1, 2, 3, 0, 0, 0}},
    {"ctrl_z_ends_the_data",
     "1\n2\x1a"
     "3\n4\n",
     {1, 2, 0, 0, 0}},
    {"ctrl_z_at_line_start", "6\n\x1a\n7\n", {6, 0, 0}},
    // A 100-digit line arrives as 79 characters, then the remaining 21 with the line end.
    {"long_line_in_79_character_pieces",
     "1" + std::string(78 + 19, '0') + "42\n5\n",
     {std::numeric_limits<std::int64_t>::max(), 42, 5}},
    // Exactly 79 digits fill the buffer; the line feed alone is then a record of its own.
    {"line_of_79_digits_leaves_an_empty_record",
     "1" + std::string(78, '0') + "\n3\n",
     {std::numeric_limits<std::int64_t>::max(), 0, 3}},
    {"78_digits_and_line_end_fit_one_record", std::string(77, '0') + "9\n3\n", {9, 3}},
    {"carriage_returns_do_not_count_towards_79", std::string(77, '0') + "\r\r9\n3\n", {9, 3}},
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class RecordReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RecordReading, FromMemory) {
  const ReadCase& c = GetParam();
  RecordReader reader(std::span<const char>(c.bytes.data(), c.bytes.size()));
  for (std::size_t i = 0; i < c.values.size(); ++i) {
    EXPECT_EQ(reader.next_record().value, c.values[i]) << "record " << i + 1;
  }
}

// The same through a file, with a tiny buffer so that records straddle refills.
TEST_P(RecordReading, FromFileAcrossBufferRefills) {
  const ReadCase& c = GetParam();
  char path[] = "/tmp/record_file_test_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  unlink(path);
  RecordReader reader(fd, 3);
  for (std::size_t i = 0; i < c.values.size(); ++i) {
    EXPECT_EQ(reader.next_record().value, c.values[i]) << "record " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, RecordReading, ::testing::ValuesIn(read_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(RecordReading, FailedReadEndsTheDataForGood) {
  RecordReader reader(-1);  // every read fails with EBADF
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.next_record().value, 0);
  EXPECT_TRUE(reader.ended());
}

std::string written(const std::vector<std::int64_t>& values, std::size_t buffer_bytes) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  {
    RecordWriter writer(pipe_fds[1], buffer_bytes);
    for (auto v : values) writer.write(v);
    EXPECT_TRUE(writer.finish());
  }
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, n);
  close(pipe_fds[0]);
  return out;
}

TEST(RecordWriting, DecimalThenCrLf) {
  EXPECT_EQ(written({2, 1, 3, 0}, 1 << 20), "2\r\n1\r\n3\r\n0\r\n");
  EXPECT_EQ(written({-32768, 32767, 1001}, 1 << 20), "-32768\r\n32767\r\n1001\r\n");
  // A small buffer flushes many times and loses nothing.
  std::vector<std::int64_t> many;
  std::string expected;
  for (int i = -500; i < 1500; ++i) {
    many.push_back(i);
    expected += std::to_string(i) + "\r\n";
  }
  EXPECT_EQ(written(many, 7), expected);
}

TEST(RecordWriting, FullDeviceIsAFailure) {
  const int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  RecordWriter writer(fd);
  writer.write(1);
  EXPECT_FALSE(writer.finish());
  EXPECT_TRUE(writer.failed());
  errno = 0;
  EXPECT_EQ(writer.error(), ENOSPC);  // kept with the writer, not in errno
}

}  // namespace
}  // namespace pel
