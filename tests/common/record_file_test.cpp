// SPDX-License-Identifier: MIT
// Reading and writing record files: every reading rule in one table, then the writer, then
// the reader's and writer's fast paths against plain transcriptions of the record rules, on
// random files full of the awkward bytes, through buffers of many sizes.
#include "record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decimal_text.h"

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
  EXPECT_EQ(reader.error(), EBADF);  // kept, so that the failure can be told
  EXPECT_EQ(reader.records_past_end(), 3u);
}

// Bytes that only arrive when the reader waits for them: a read without the wait finds an
// empty non-blocking pipe, which ends the data early.
class Trickle final : public ReadWait {
 public:
  Trickle(std::string bytes, int write_fd) : bytes_(std::move(bytes)), write_fd_(write_fd) {}
  void until_readable(int) override {
    ++waits;
    const std::size_t n = std::min<std::size_t>(3, bytes_.size() - sent_);
    if (n > 0) {
      EXPECT_EQ(write(write_fd_, bytes_.data() + sent_, n), static_cast<ssize_t>(n));
    }
    sent_ += n;
    if (sent_ == bytes_.size() && write_fd_ >= 0) {
      close(write_fd_);
      write_fd_ = -1;
    }
  }
  int waits = 0;

 private:
  std::string bytes_;
  int write_fd_;
  std::size_t sent_ = 0;
};

TEST(RecordReading, EveryReadWaitsFirst) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK), 0);
  Trickle trickle("12\r\n345\r\n6789\r\n", pipe_fds[1]);
  RecordReader reader(pipe_fds[0], 4);
  reader.wait_with(&trickle);
  for (const std::int64_t want : {12, 345, 6789, 0}) EXPECT_EQ(reader.next_record().value, want);
  EXPECT_TRUE(reader.ended());
  EXPECT_EQ(trickle.waits, 6);  // five pieces of at most three bytes, then the end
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

TEST(RecordWriting, PiecesFollowTheBufferWholeAndInOrder) {
  // More pieces than one system call takes, empty ones among them, into a pipe that would
  // block and is read slowly: every partial write goes on where it stopped.
  std::vector<std::string> texts;
  std::string expected = "7\r\n";
  for (int i = 0; i < 3000; ++i) {
    texts.push_back(i % 5 == 0 ? ""
                               : std::string(static_cast<std::size_t>(i % 97),
                                             static_cast<char>('0' + i % 10)));
    expected += texts.back();
  }
  std::vector<iovec> pieces;
  for (std::string& t : texts) pieces.push_back({t.data(), t.size()});
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK), 0);
  std::string out;
  std::thread reader([&] {
    char chunk[1000];
    for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) {
      out.append(chunk, static_cast<std::size_t>(n));
      std::this_thread::yield();
    }
  });
  {
    RecordWriter writer(pipe_fds[1]);
    writer.write(7);
    writer.write_pieces(pieces);
    EXPECT_TRUE(writer.finish());
  }
  reader.join();
  close(pipe_fds[0]);
  EXPECT_EQ(out, expected);

  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  RecordWriter writer(full);
  writer.write_pieces(pieces);
  EXPECT_FALSE(writer.finish());
  EXPECT_EQ(writer.error(), ENOSPC);
}

// The reading rules, one byte at a time.
class PlainReader {
 public:
  explicit PlainReader(std::string data) : data_(std::move(data)) {}
  std::string next_line() {
    std::string line;
    while (line.size() < 79) {
      if (ended_ || pos_ >= data_.size() || data_[pos_] == 0x1A) {
        ended_ = true;
        break;
      }
      const char c = data_[pos_++];
      if (c == '\r') continue;
      line += c;
      if (c == '\n') break;
    }
    return line;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

// A file of records, most of them well formed, with everything else mixed in.
std::string random_file(std::mt19937& random) {
  static const std::string odd = "\r\n\x1a -+ab\t\xff\x80\xb9\xba/:09";
  std::uniform_int_distribution<int> pick(0, 99);
  std::string data;
  const int records = pick(random) * 3;
  for (int i = 0; i < records; ++i) {
    const int kind = pick(random);
    if (kind < 60) {
      data += std::to_string(pick(random) * pick(random) * (kind % 7 == 0 ? 997 : 1));
      data += kind % 11 == 0 ? "\n" : "\r\n";
    } else if (kind < 70) {
      data += std::string(static_cast<std::size_t>(1 + pick(random) % 25), '9') + "\r\n";
    } else if (kind < 75) {
      data += std::string(static_cast<std::size_t>(60 + pick(random)), '7');  // long lines
    } else {
      const int length = 1 + pick(random) % 6;
      for (int k = 0; k < length; ++k) {
        data += odd[static_cast<std::size_t>(pick(random)) % odd.size()];
      }
    }
  }
  return data;
}

std::string temp_file_with(const std::string& data) {
  char name[] = "/tmp/pel-records-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd);
  return name;
}

TEST(FastRecordReader, ReadsEveryFileAsTheRulesSay) {
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    const std::string data = random_file(random);
    const std::size_t reads = data.size() / 2 + 5;  // well past the end of the data
    std::vector<IntegerText> expected;
    PlainReader plain(data);
    for (std::size_t i = 0; i < reads; ++i) expected.push_back(convert_integer(plain.next_line()));

    const std::string path = temp_file_with(data);
    for (std::size_t buffer : {std::size_t{1}, std::size_t{17}, std::size_t{23}, std::size_t{64},
                               std::size_t{1} << 20}) {
      RecordReader from_file(::open(path.c_str(), O_RDONLY), buffer);
      RecordReader from_memory(std::span<const char>(data.data(), data.size()));
      for (std::size_t i = 0; i < reads; ++i) {
        const IntegerText a = from_file.next_record();
        const IntegerText b = from_memory.next_record();
        ASSERT_EQ(a.value, expected[i].value) << "record " << i << ", buffer " << buffer;
        ASSERT_EQ(a.low_byte, expected[i].low_byte) << "record " << i << ", buffer " << buffer;
        ASSERT_EQ(b.value, expected[i].value) << "record " << i << " from memory";
        ASSERT_EQ(b.low_byte, expected[i].low_byte) << "record " << i << " from memory";
      }
    }
    // The same records many at a time, in runs of every length.
    for (std::size_t buffer : {std::size_t{23}, std::size_t{1} << 20}) {
      RecordReader reader(::open(path.c_str(), O_RDONLY), buffer);
      std::size_t i = 0;
      std::uniform_int_distribution<std::size_t> run(0, 40);
      while (i < reads) {
        std::vector<std::int64_t> values(std::min(run(random), reads - i));
        reader.next_values(values);
        for (std::size_t k = 0; k < values.size(); ++k, ++i) {
          ASSERT_EQ(values[k], expected[i].value) << "record " << i << " of a run";
        }
      }
    }
    std::remove(path.c_str());
  }
}

TEST(FastRecordWriter, WritesWhatPrintfWrites) {
  std::vector<std::int64_t> values = {0,   1,     9,     10,     99,        100,
                                      999, 1000,  1001,  1023,   1024,      1025,
                                      -1,  -1000, 32767, -32768, INT64_MAX, INT64_MIN};
  for (int v = 0; v < 1100; ++v) values.push_back(v);
  std::vector<std::int16_t> shorts;
  for (std::int64_t v : values) {
    if (fits_int16(v)) shorts.push_back(static_cast<std::int16_t>(v));
  }
  std::string expected_one;
  for (std::int64_t v : values) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld\r\n", static_cast<long long>(v));
    expected_one += text;
  }
  std::string expected_all;
  for (std::int16_t v : shorts) expected_all += std::to_string(v) + "\r\n";

  for (std::size_t buffer : {std::size_t{1}, std::size_t{100}, std::size_t{1} << 20}) {
    const std::string path = temp_file_with("");
    {
      RecordWriter writer(::open(path.c_str(), O_WRONLY | O_TRUNC), buffer);
      for (std::int64_t v : values) writer.write(v);
      writer.write_records(shorts);
      writer.write_text(std::span<const char>(expected_all.data(), expected_all.size()));
      ASSERT_TRUE(writer.finish());
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string written;
    for (int c; (c = std::fgetc(f)) != EOF;) written += static_cast<char>(c);
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(written, expected_one + expected_all + expected_all) << "buffer " << buffer;
  }
}

}  // namespace
}  // namespace pel
