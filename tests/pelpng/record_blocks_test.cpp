// SPDX-License-Identifier: MIT
// The image file read block by block, at offsets or as a stream, through blocks of every
// small size: always exactly the colour numbers of the record reader reading it from the
// start, on files full of what makes the cuts hard (long lines, runs of carriage returns,
// Ctrl-Z, bare line feeds, values beyond 3 and with bit 7 set).
#include "record_blocks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "memory_file.h"
#include "pel_reader.h"
#include "record_file.h"
#include "screen_colours.h"
#include "task_pool.h"

namespace pel {
namespace {

const ColourNumbers numbers = colour_numbers_on_cleared_screen();

std::vector<std::uint8_t> expected_colours(const std::string& bytes, std::size_t n) {
  RecordReader reader(std::span<const char>(bytes.data(), bytes.size()));
  reader.next_record();
  reader.next_record();
  std::vector<std::uint8_t> colours(n);
  for (std::uint8_t& c : colours) c = numbers[reader.next_record().low_byte];
  return colours;
}

std::string awkward_file(std::mt19937& random, std::size_t records) {
  static const char* const pieces[] = {"1\r\n",       "2\r\n",  "3\n", "0\r\n", "131\r\n", "-1\n",
                                       "\r\r\r2\r\n", "7abc\n", "\n",  "\r\n",  "255\r\n"};
  std::string bytes = "20\r\n10\r\n";
  for (std::size_t i = 0; i < records; ++i) {
    const auto kind = random() % 40;
    if (kind == 0) {
      bytes += std::string(1 + random() % 200, static_cast<char>('0' + random() % 10)) + "\n";
    } else if (kind == 1) {
      bytes += std::string(random() % 100, '\r');
    } else {
      bytes += pieces[random() % std::size(pieces)];
    }
  }
  return bytes;
}

TEST(RecordBlocks, TheLastRecordStartCountsPiecesOfLongLines) {
  EXPECT_EQ(last_record_start(std::span<const char>("1\n22\n3", 6)), 5u);
  const std::string long_line = std::string(79, '5') + "\r\r" + std::string(80, '6') + "7";
  // Pieces start after 79 and 158 characters, carriage returns not counted.
  EXPECT_EQ(last_record_start(long_line), 79u + 2 + 79);
  EXPECT_EQ(last_record_start(std::string(78, '1')), 0u);
}

TEST(RecordBlocks, EveryBlockSizeReadsAsTheRecordReaderDoes) {
  TaskPool pool(3);
  std::mt19937 random(17);
  for (int file = 0; file < 12; ++file) {
    std::string bytes = awkward_file(random, 300);
    if (file % 4 == 1)
      bytes.insert(bytes.size() / 2,
                   "\x1a"
                   "5\r\n");                            // the data ends there
    if (file % 4 == 2) bytes.resize(bytes.size() - 1);  // the last line without its end
    // A record a byte, then the common ones: more records than the common ones' share.
    if (file % 4 == 3)
      bytes += std::string(3000, '\n') + [] {
        std::string codes;
        for (int i = 0; i < 5000; ++i) codes += "2\n";
        return codes;
      }();
    const std::vector<std::uint8_t> expected = expected_colours(bytes, bytes.size() + 50);
    for (std::size_t block_bytes : {1u, 2u, 3u, 7u, 64u, 80u, 81u, 160u, 1000u, 100000u}) {
      for (const bool stream : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "file " << file << ", blocks of " << block_bytes
                                          << (stream ? ", as a stream" : ", at offsets"));
        int fd = pel::testing::memory_file(bytes);
        if (stream) {
          // A pipe whose writer has gone: every byte is there, but it cannot be read at
          // an offset.
          int ends[2];
          ASSERT_EQ(::pipe(ends), 0);
          ASSERT_LT(bytes.size(), 60000u);
          ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()),
                    static_cast<ssize_t>(bytes.size()));
          ::close(ends[1]);
          ::close(fd);
          fd = ends[0];
        }
        {
          PelReader reader(fd, pool, numbers, block_bytes, 5);
          const std::optional<PictureSize> size = reader.read_size();
          ASSERT_TRUE(size);
          EXPECT_EQ(size->xdots, 20);
          EXPECT_EQ(size->ydots, 10);
          std::vector<std::uint8_t> colours(expected.size());
          ASSERT_TRUE(reader.read_colours(colours));
          EXPECT_EQ(colours, expected);
        }
        ::close(fd);
      }
    }
  }
}

TEST(RecordBlocks, TheSizesMaySpanBlocksAndTheFileMayEndBeforeThem) {
  TaskPool pool(2);
  for (const std::string& bytes : {std::string("123456"), std::string(""), std::string("7\r\n"),
                                   std::string("\r\r\r\r\r\r\r\r\r9\r\n\r\r\r\r\r\r8\r\n1\r\n")}) {
    RecordReader model(std::span<const char>(bytes.data(), bytes.size()));
    const std::int64_t xdots = model.next_record().value;
    const std::int64_t ydots = model.next_record().value;
    for (std::size_t block_bytes : {1u, 2u, 5u, 1000u}) {
      const int fd = pel::testing::memory_file(bytes);
      {
        PelReader reader(fd, pool, numbers, block_bytes, 3);
        const std::optional<PictureSize> size = reader.read_size();
        ASSERT_TRUE(size);
        EXPECT_EQ(size->xdots, xdots) << bytes;
        EXPECT_EQ(size->ydots, ydots) << bytes;
      }
      ::close(fd);
    }
  }
}

TEST(RecordBlocks, AFailedReadIsReportedNotTakenForTheEnd) {
  TaskPool pool(2);
  const int fd = ::open(".", O_RDONLY | O_CLOEXEC);  // a folder opens, but reads fail
  ASSERT_GE(fd, 0);
  {
    PelReader reader(fd, pool, numbers, 4096, 3);
    EXPECT_FALSE(reader.read_size());
    EXPECT_EQ(reader.error(), EISDIR);
  }
  ::close(fd);
}

}  // namespace
}  // namespace pel
