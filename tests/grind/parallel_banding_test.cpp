// SPDX-License-Identifier: MIT
// Banding on every core against reading the count file record by record: the same colour
// records, byte for byte, on count files as pelgrind writes them and as an editor leaves
// them, with chunks small enough that their splits fall everywhere.
#include "parallel_banding.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "band_table.h"
#include "memory_file.h"
#include "record_file.h"

namespace pel {
namespace {

BandBoundaries some_boundaries() { return {3, 5, 8, 10, 20, 40, 80, 200, 900}; }

// The colour records of the first `pels` records, read one by one, and how many of them
// the data held.
std::string sequential_colours(const std::string& counts, std::uint64_t pels, std::uint64_t& held) {
  RecordReader reader(std::span<const char>(counts.data(), counts.size()));
  std::string out;
  for (std::uint64_t i = 0; i < pels; ++i) {
    out += static_cast<char>('0' + colour_code(reader.next_record().value, some_boundaries()));
    out += "\r\n";
  }
  held = pels - reader.records_past_end();
  return out;
}

int file_with(const std::string& bytes) {
  return testing::memory_file(std::span<const char>(bytes.data(), bytes.size()));
}

// The image file after banding in parallel, behind a header of two size records.
std::string parallel_colours(const std::string& counts, std::uint64_t pels, std::size_t chunk_bytes,
                             unsigned threads, CountsFound& found) {
  const std::string header = "12\r\n-3\r\n";
  const int count_fd = file_with(counts);
  const int image_fd = file_with(header);
  EXPECT_TRUE(can_band_in_parallel(count_fd, image_fd));
  ParallelBanding job;
  job.count_fd = count_fd;
  job.image_fd = image_fd;
  job.first_offset = header.size();
  job.pels = pels;
  job.boundaries = some_boundaries();
  job.chunk_bytes = chunk_bytes;
  job.threads = threads;
  EXPECT_TRUE(band_in_parallel(job, &found));
  std::string image = testing::contents(image_fd);
  ::close(count_fd);
  ::close(image_fd);
  EXPECT_EQ(image.substr(0, header.size()), header);
  return image.substr(std::min(image.size(), header.size()));
}

void expect_same(const std::string& counts, std::uint64_t pels) {
  std::uint64_t held = 0;
  const std::string expected = sequential_colours(counts, pels, held);
  for (std::size_t chunk : {1, 2, 3, 4, 5, 7, 13, 78, 79, 80, 81, 160, 4096, 1 << 20}) {
    for (unsigned threads : {1u, 3u, 8u}) {
      CountsFound found;
      ASSERT_EQ(parallel_colours(counts, pels, chunk, threads, found), expected)
          << "chunk " << chunk << ", threads " << threads << ", pels " << pels;
      // Both ways agree on how many records the file held, which tells a file cut short.
      ASSERT_EQ(found.records, held)
          << "chunk " << chunk << ", threads " << threads << ", pels " << pels;
      ASSERT_EQ(found.read_error, 0);
    }
  }
}

struct CountFile {
  const char* name;
  std::string bytes;
};

// A failing case is named, not printed as the bytes of the struct.
void PrintTo(const CountFile& file, std::ostream* out) { *out << file.name; }

const CountFile count_files[] = {
    {"as_written", "0\r\n1\r\n4\r\n9\r\n1001\r\n21\r\n200\r\n899\r\n900\r\n"},
    {"empty", ""},
    {"bare_line_feeds", "4\n9\n\n\n1001\n7\n"},
    {"carriage_returns_inside_lines", "1\r2\r\n\r\r3\n\r\r\r\n45\r\r\n"},
    {"letters_blanks_signs", " 7\n7abc\nxyz\n-5\n+9\n- 3\n\t12\n"},
    {"no_final_line_end", "3\n8\n25"},
    {"ctrl_z_in_a_line",
     "3\n8\n2\x1a"
     "5\n9\n9\n"},
    {"ctrl_z_at_a_line_start",
     "3\n8\n\x1a"
     "5\n9\n"},
    {"ctrl_z_after_carriage_returns",
     "3\n8\r\r\x1a"
     "5\n"},
    {"line_of_79_then_line_feed", std::string(78, '0') + "9\n4\n" + std::string(79, '1') + "\n2\n"},
    {"long_lines_in_pieces",
     std::string(200, '7') + "\n5\n" + std::string(79 * 3, '0') + "\r\n" + std::string(500, '4')},
    {"long_line_with_carriage_returns",
     std::string(40, '0') + std::string(50, '\r') + std::string(38, '0') + "6\n7\n"},
    {"ctrl_z_inside_a_long_line", "1\n" + std::string(300, '3') + "\x1a" + "9\n9\n"},
    {"values_outside_the_table", "-1\n1005\n99999999999999999999999\n-32768\n32767\n"},
    {"leading_zeros_and_blanks_by_the_digits",
     "0001\r\n007\r\n00\r\n\r\n 5\r\n5 \r\n9999\r\n01000\r\n0\r\r\n"},
};

class ParallelBandingFiles : public ::testing::TestWithParam<CountFile> {};

TEST_P(ParallelBandingFiles, SameColoursAsReadingRecordByRecord) {
  const std::string& counts = GetParam().bytes;
  // Fewer pels than records, about as many, and many more (the rest read as count 0).
  for (std::uint64_t pels :
       {std::uint64_t{1}, std::uint64_t{4}, std::uint64_t{7}, std::uint64_t{counts.size() / 2 + 1},
        std::uint64_t{counts.size() + 40}}) {
    expect_same(counts, pels);
  }
}

INSTANTIATE_TEST_SUITE_P(Edits, ParallelBandingFiles, ::testing::ValuesIn(count_files),
                         [](const auto& test) { return std::string(test.param.name); });

// Count files with everything an editor can leave in them, mixed at random.
std::string random_counts(std::mt19937& random) {
  static const std::string odd = "\r\n\n\n\x1a -+ab\t/:09";
  std::uniform_int_distribution<int> pick(0, 999);
  std::string data;
  const int records = pick(random) % 300;
  const bool with_ctrl_z = pick(random) % 4 == 0;
  for (int i = 0; i < records; ++i) {
    const int kind = pick(random) % 100;
    if (kind < 70) {
      data += std::to_string(pick(random) + (kind == 0 ? 1 : 0));
      data += kind % 9 == 0 ? "\n" : "\r\n";
    } else if (kind < 76) {
      data += std::string(static_cast<std::size_t>(60 + pick(random) % 120), '8');
      if (kind % 2 == 0) data += "\n";
    } else {
      char c = odd[static_cast<std::size_t>(pick(random)) % odd.size()];
      if (c == '\x1a' && !with_ctrl_z) c = '\n';
      data += c;
    }
  }
  return data;
}

TEST(ParallelBanding, RandomCountFilesMatchRecordByRecord) {
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    const std::string counts = random_counts(random);
    const std::uint64_t pels =
        std::uniform_int_distribution<std::uint64_t>(0, counts.size())(random);
    SCOPED_TRACE("round " + std::to_string(round));
    expect_same(counts, pels);
  }
}

TEST(ParallelBanding, FailedWriteIsReported) {
  const int count_fd = file_with("1\r\n2\r\n3\r\n");
  char name[] = "/tmp/pel-banding-XXXXXX";
  const int writable = mkstemp(name);
  ASSERT_GE(writable, 0);
  const int image_fd = ::open(name, O_RDONLY);  // a regular file that takes no writes
  ::close(writable);
  ::unlink(name);
  ParallelBanding job;
  job.count_fd = count_fd;
  job.image_fd = image_fd;
  job.pels = 3;
  job.boundaries = some_boundaries();
  errno = 0;
  EXPECT_FALSE(band_in_parallel(job));
  EXPECT_EQ(errno, EBADF);
  ::close(count_fd);
  ::close(image_fd);
}

TEST(ParallelBanding, FailedReadIsReported) {
  char name[] = "/tmp/pel-banding-XXXXXX";
  const int writable = mkstemp(name);
  ASSERT_GE(writable, 0);
  ASSERT_EQ(::write(writable, "1\r\n2\r\n3\r\n", 9), 9);
  const int count_fd = ::open(name, O_WRONLY);  // a regular file that gives no reads
  ::close(writable);
  ::unlink(name);
  const int image_fd = file_with("");
  ParallelBanding job;
  job.count_fd = count_fd;
  job.image_fd = image_fd;
  job.pels = 3;
  job.boundaries = some_boundaries();
  CountsFound found;
  EXPECT_TRUE(band_in_parallel(job, &found));
  EXPECT_EQ(found.read_error, EBADF);
  EXPECT_EQ(found.records, 0u);
  ::close(count_fd);
  ::close(image_fd);
}

TEST(ParallelBanding, PipesAreLeftToTheSequentialReader) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int file = file_with("1\n");
  EXPECT_FALSE(can_band_in_parallel(file, pipe_fds[1]));
  EXPECT_FALSE(can_band_in_parallel(pipe_fds[0], file));
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ::close(file);
}

}  // namespace
}  // namespace pel
