// SPDX-License-Identifier: MIT
// One stripe of the picture's rows made into its piece of the zlib stream, independently of
// every other stripe, so that all stripes can be compressed at once. Each piece is a deflate
// stream of its own, fresh (it refers to nothing before it) and ended by a full flush on a
// byte boundary; only the last one ends the stream. One after the other, with the zlib
// header before them and the Adler-32 of all the rows combined from the stripes' own
// (adler32_combine) after them, they form one valid zlib stream, as parallel gzip tools
// build theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pel {

// PNG rows of 2 bits a pel: the filter byte (0, none), then four pels a byte, the first in
// the top bits. rows x width colour numbers in, rows x packed_row_bytes(width) bytes out.
std::size_t packed_row_bytes(int width);
void pack_rows(std::span<const std::uint8_t> colours, int width, int rows,
               std::span<std::uint8_t> out);

struct CompressedStripe {
  std::vector<std::uint8_t> chunk;  // an IDAT chunk around the piece
  std::uint32_t adler = 1;          // Adler-32 of the stripe's packed rows
  std::size_t packed_bytes = 0;
};

// first: the zlib header goes before the piece; last: the piece ends the deflate stream.
CompressedStripe compress_stripe(std::span<const std::uint8_t> packed, int level, bool first,
                                 bool last);

}  // namespace pel
