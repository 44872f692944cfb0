// SPDX-License-Identifier: MIT
// Passing over records: after skipping n records a reader stands exactly where n reads
// would have left it, on files full of short lines, long lines, carriage returns and Ctrl-Z,
// from memory and through buffers that end anywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "memory_file.h"
#include "record_file.h"

namespace pel {
namespace {

// Each turn adds a piece, not a record: pieces without a newline run into the next one, so line
// lengths and endings mix freely. Zero turns give an empty file.
std::string random_records(std::mt19937& random) {
  // The newline stands twice, so it is drawn twice as often. The space also ends the hex escape,
  // which a 7 would otherwise extend.
  static const std::string odd = "\r\n\n\x1a 7-a";
  std::uniform_int_distribution<int> pick(0, 999);
  std::string data;
  const bool with_ctrl_z = pick(random) % 3 == 0;
  for (int i = pick(random) % 400; i > 0; --i) {
    const int kind = pick(random) % 100;
    if (kind < 80) {
      // Kinds below 40 give 0 to 3, the rest 0 to 1001. Multiples of 7 end in a bare newline.
      data += std::to_string(pick(random) % (kind < 40 ? 4 : 1002)) + (kind % 7 ? "\r\n" : "\n");
    } else if (kind < 86) {
      data += std::string(static_cast<std::size_t>(70 + pick(random) % 100), '5');
      // Even kinds leave the digits open, so the next piece lengthens the same line.
      if (kind % 2) data += std::string(static_cast<std::size_t>(pick(random) % 12), '\r') + "\n";
    } else {
      const char c = odd[static_cast<std::size_t>(pick(random)) % odd.size()];
      data += c == '\x1a' && !with_ctrl_z ? '\n' : c;
    }
  }
  return data;
}

TEST(RecordSkipping, LandsWhereReadingWould) {
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    const std::string data = random_records(random);
    std::vector<std::int64_t> values;
    RecordReader all(std::span<const char>(data.data(), data.size()));
    // Reading more times than there are bytes carries the expected values past the end, even for
    // an empty file.
    for (std::size_t i = 0; i < data.size() + 3; ++i) values.push_back(all.next_record().value);

    for (std::size_t buffer : {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{100}}) {
      // Size 0 stands for reading straight from memory.
      RecordReader reader =
          buffer == 0
              ? RecordReader(std::span<const char>(data.data(), data.size()))
              : RecordReader(testing::memory_file(std::span<const char>(data.data(), data.size())),
                             buffer);
      std::uniform_int_distribution<std::size_t> step(0, 30);
      // One reader serves the whole walk, so a wrong landing also shows in later reads. From 0, a
      // skip of 4 compares values[4] and goes on at 5.
      for (std::size_t at = 0; at < values.size();) {
        const std::size_t skip = step(random);
        reader.skip_records(skip);
        at += skip;
        if (at >= values.size()) break;
        ASSERT_EQ(reader.next_record().value, values[at])
            << "record " << at << " after skipping " << skip << ", buffer " << buffer << ", round "
            << round;
        ++at;
      }
    }
  }
}

TEST(RecordSkipping, PastTheEndEverythingIsEmpty) {
  const std::string data = "1\n2\n3\n";
  RecordReader reader(std::span<const char>(data.data(), data.size()));
  reader.skip_records(1000000000000);
  // Checked before any read, so the skip alone must have reached the end.
  EXPECT_TRUE(reader.ended());
  EXPECT_EQ(reader.next_record().value, 0);
}

}  // namespace
}  // namespace pel
