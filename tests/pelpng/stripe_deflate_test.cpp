// SPDX-License-Identifier: MIT
// Rows packed four pels a byte, and stripes compressed apart that join into one zlib stream
// which zlib itself inflates back to every row, its check value right.
#include "stripe_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "png_chunks.h"

namespace pel {
namespace {

TEST(StripeDeflate, RowsArePackedFirstPelHighestWithAFilterByteEach) {
  const std::vector<std::uint8_t> colours = {1, 2, 3, 0, 3,  //
                                             0, 0, 0, 1, 2};
  std::vector<std::uint8_t> packed(2 * packed_row_bytes(5));
  pack_rows(colours, 5, 2, packed);
  EXPECT_EQ(packed,
            (std::vector<std::uint8_t>{0, 0b01101100, 0b11000000, 0, 0b00000001, 0b10000000}));
}

// The IDAT chunks' data, in order.
std::vector<std::uint8_t> idat_data(const std::vector<std::uint8_t>& chunks) {
  std::vector<std::uint8_t> data;
  for (std::size_t at = 0; at + 12 <= chunks.size();) {
    const std::size_t length = std::size_t{chunks[at]} << 24 | std::size_t{chunks[at + 1]} << 16 |
                               std::size_t{chunks[at + 2]} << 8 | chunks[at + 3];
    EXPECT_EQ(std::string(chunks.begin() + at + 4, chunks.begin() + at + 8), "IDAT");
    const uLong crc = crc32(0, chunks.data() + at + 4, static_cast<uInt>(length + 4));
    const std::uint8_t* c = chunks.data() + at + 8 + length;
    EXPECT_EQ(crc, uLong{c[0]} << 24 | uLong{c[1]} << 16 | uLong{c[2]} << 8 | c[3]);
    data.insert(data.end(), chunks.begin() + at + 8, chunks.begin() + at + 8 + length);
    at += 12 + length;
  }
  return data;
}

TEST(StripeDeflate, StripesJoinIntoOneZlibStream) {
  std::mt19937 random(5);
  for (const std::size_t stripes : {1u, 2u, 7u}) {
    std::vector<std::uint8_t> whole;
    std::vector<std::uint8_t> chunks;
    std::uint32_t adler = 1;
    for (std::size_t s = 0; s < stripes; ++s) {
      // Runs and noise, as pictures have; one stripe empty-ish.
      std::vector<std::uint8_t> packed(s == 1 ? 1 : 5000 + random() % 20000);
      for (std::size_t i = 0; i < packed.size(); ++i) {
        packed[i] = i % 300 < 200 ? 0x55 : static_cast<std::uint8_t>(random());
      }
      const CompressedStripe c = compress_stripe(packed, 6, s == 0, s + 1 == stripes);
      EXPECT_EQ(c.packed_bytes, packed.size());
      adler = static_cast<std::uint32_t>(
          adler32_combine(adler, c.adler, static_cast<z_off_t>(c.packed_bytes)));
      chunks.insert(chunks.end(), c.chunk.begin(), c.chunk.end());
      whole.insert(whole.end(), packed.begin(), packed.end());
    }
    const std::vector<std::uint8_t> end = png_end(adler);
    chunks.insert(chunks.end(), end.begin(), end.end() - 12);  // its IDAT, not IEND
    const std::vector<std::uint8_t> stream = idat_data(chunks);
    std::vector<std::uint8_t> inflated(whole.size() + 1);
    uLongf size = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &size, stream.data(), static_cast<uLong>(stream.size())),
              Z_OK);  // which checks the Adler-32 too
    inflated.resize(size);
    EXPECT_EQ(inflated, whole);
  }
}

}  // namespace
}  // namespace pel
