// SPDX-License-Identifier: MIT
// Classifying a count file into an image file's colour records on several cores. The count
// file is read in chunks that split at line starts; workers classify the chunks side by side,
// each into a buffer of its own, and the calling thread writes the buffers in chunk order,
// one sequential write after the other, as the fastest copy of a file would. The disk
// writes of a large image file are started while it is written (early_writeback.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "count_range.h"

namespace pel {

struct ParallelBanding {
  int count_fd = -1;               // read with pread only
  int image_fd = -1;               // written with pwrite only
  std::uint64_t first_offset = 0;  // where the first colour record goes in the image file
  std::uint64_t pels = 0;          // colour records to write
  BandBoundaries boundaries{};
  std::size_t chunk_bytes = std::size_t{1} << 20;
  unsigned threads = 0;  // workers beside the writer; 0: as many as keep the writer busy
};

// True when both files are regular files, which positional reads and writes can serve.
bool can_band_in_parallel(int count_fd, int image_fd);

// What the count file was found to hold.
struct CountsFound {
  std::uint64_t records = 0;  // records before the end of its data, at most the pels
  int read_error = 0;         // the errno of a read that failed and ended the data, or 0
};

// Writes the colour record of every pel, exactly as reading the count file record by record
// would. False when a write failed (errno tells why); the image file then ends at the
// first colour record that did not reach it. found, if given, tells what the count file
// held.
bool band_in_parallel(const ParallelBanding& job, CountsFound* found = nullptr);

}  // namespace pel
