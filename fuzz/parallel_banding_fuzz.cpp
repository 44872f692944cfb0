// SPDX-License-Identifier: MIT
// Fuzzes banding on every core: whatever the count file holds, the colour records written
// in parallel chunks, with chunk sizes and thread counts picked from the input, are byte for
// byte those that reading the count file record by record gives.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "band_table.h"
#include "memory_file.h"
#include "parallel_banding.h"
#include "record_file.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "parallel banding: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const char> counts(reinterpret_cast<const char*>(data), size);
  const std::uint8_t last = size == 0 ? 0 : data[size - 1];
  const std::uint8_t first = size == 0 ? 0 : data[0];
  const std::array<double, pel::boundary_slots> boundaries = {1, 2, 4, 7, 10, 30, 100, 400, 1000};

  // Up to a few records more than the file can hold, so the data's end is met too.
  const std::uint64_t pels = (size + first % 16) / (1 + last % 3);
  std::string expected;
  pel::RecordReader reader(counts);
  for (std::uint64_t i = 0; i < pels; ++i) {
    expected += static_cast<char>('0' + pel::colour_code(reader.next_record().value, boundaries));
    expected += "\r\n";
  }

  const int count_fd = pel::testing::memory_file(counts);
  const int image_fd = pel::testing::memory_file(std::span<const char>("5\r\n", 3));
  pel::ParallelBanding job;
  job.count_fd = count_fd;
  job.image_fd = image_fd;
  job.first_offset = 3;
  job.pels = pels;
  job.boundaries = boundaries;
  job.chunk_bytes = 1 + last % 97;
  job.threads = 1 + first % 4;
  check(pel::can_band_in_parallel(count_fd, image_fd), "memory files are regular files");
  check(pel::band_in_parallel(job), "banding failed");
  check(pel::testing::contents(image_fd) == "5\r\n" + expected, "colour records");
  ::close(count_fd);
  ::close(image_fd);
  return 0;
}
