// SPDX-License-Identifier: MIT
// The count file's batches: every line appended reaches the file whole and in order, on the
// writer thread or without one, and the lines still held never exceed what the scan keeps.
#include "batched_count_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "record_file.h"

namespace pel {
namespace {

std::string read_all(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  for (int c; f != nullptr && (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
  if (f != nullptr) std::fclose(f);
  return bytes;
}

TEST(BatchedCountFile, EveryLineWholeAndInOrder) {
  // Lines of many sizes, some far larger than a batch, some empty.
  std::vector<std::string> lines;
  std::string expected;
  for (std::size_t i = 0; i < 2000; ++i) {
    const std::size_t size = i % 300 == 7 ? BatchedCountFile::batch_bytes + i : (i * 37) % 3001;
    lines.push_back(std::string(size, static_cast<char>('a' + i % 26)));
    expected += lines.back();
  }
  const std::size_t line_bytes = 3;
  for (bool writer_thread : {false, true}) {
    char name[] = "/tmp/pel-batches-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    {
      RecordWriter file(fd);
      BatchedCountFile counts(file, line_bytes, writer_thread);
      std::size_t written = 0;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        counts.append(lines[i]);
        ASSERT_GE(counts.lines_written(), written) << "line " << i;
        written = counts.lines_written();
        ASSERT_LE(written, i + 1);
        ASSERT_LE(i + 1 - written, BatchedCountFile::lines_kept(line_bytes)) << "line " << i;
      }
      counts.finish();
      EXPECT_EQ(counts.lines_written(), lines.size());
      EXPECT_FALSE(counts.failed());
      EXPECT_TRUE(file.finish());
    }
    EXPECT_EQ(read_all(name), expected) << (writer_thread ? "writer thread" : "no writer");
    std::remove(name);
  }
}

TEST(BatchedCountFile, FullDeviceFails) {
  const std::string line(100000, '7');
  for (bool writer_thread : {false, true}) {
    const int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    RecordWriter file(fd);
    BatchedCountFile counts(file, 3, writer_thread);
    for (int i = 0; i < 100; ++i) counts.append(line);
    counts.finish();
    EXPECT_TRUE(counts.failed());
    EXPECT_EQ(file.error(), ENOSPC);
  }
}

}  // namespace
}  // namespace pel
