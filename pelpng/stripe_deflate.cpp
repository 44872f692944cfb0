// SPDX-License-Identifier: MIT
#include "stripe_deflate.h"

#include <zlib.h>

#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

#include "png_chunks.h"

namespace pel {

std::size_t packed_row_bytes(int width) { return 1 + (static_cast<std::size_t>(width) + 3) / 4; }

void pack_rows(std::span<const std::uint8_t> colours, int width, int rows,
               std::span<std::uint8_t> out) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::uint8_t* in = colours.data();
  std::uint8_t* p = out.data();
  for (int y = 0; y < rows; ++y, in += w) {
    *p++ = 0;
    std::size_t x = 0;
    for (; x + 4 <= w; x += 4) {
      // Pels a, b, c, d (0 to 3) at bits 0, 8, 16 and 24 of v. Times 2^30 + 2^20 + 2^10 + 1
      // they reach bits 30, 28, 26 and 24: a<<6 | b<<4 | c<<2 | d in the top byte. The other
      // products land at bits 0, 8, 10, 16, 18 and 20, two bits each, none overlapping, so
      // no carry reaches bit 24; those at 32 and up fall out of the 32 bits.
      std::uint32_t v;
      std::memcpy(&v, in + x, sizeof v);
      if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
      *p++ = static_cast<std::uint8_t>(((v & 0x03030303u) * 0x40100401u) >> 24);
    }
    if (x < w) {
      std::uint8_t last = 0;
      for (int shift = 6; x < w; ++x, shift -= 2) {
        last = static_cast<std::uint8_t>(last | (in[x] & 3) << shift);
      }
      *p++ = last;
    }
  }
}

CompressedStripe compress_stripe(std::span<const std::uint8_t> packed, int level, bool first,
                                 bool last) {
  CompressedStripe stripe;
  stripe.packed_bytes = packed.size();
  stripe.adler =
      static_cast<std::uint32_t>(adler32_z(1, packed.data(), static_cast<z_size_t>(packed.size())));

  z_stream z{};
  // A raw deflate stream (negative window bits): the header and check value are framed
  // around all the pieces.
  // Pictures are runs of one colour: matching only runs costs a fraction of a full search,
  // and on pelgrind's pictures the files come out smaller than with it.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) {
    throw std::bad_alloc();  // its only failure with these settings
  }
  const uLong bound = deflateBound(&z, static_cast<uLong>(packed.size())) + 16;  // + the flush
  std::vector<std::uint8_t>& chunk = stripe.chunk;
  const std::size_t data_at = 8;  // after length and type
  const std::size_t header = first ? sizeof zlib_header : 0;
  chunk.resize(data_at + header + bound + 4);
  if (first) std::memcpy(chunk.data() + data_at, zlib_header, sizeof zlib_header);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = chunk.data() + data_at + header;
  z.avail_out = static_cast<uInt>(bound);
  const int result = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
  const std::size_t written = bound - z.avail_out;
  deflateEnd(&z);
  if (result != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) {
    throw std::runtime_error("zlib could not compress a stripe");
  }

  const std::uint32_t length = static_cast<std::uint32_t>(header + written);
  chunk.resize(data_at + length + 4);
  const std::uint8_t frame[8] = {static_cast<std::uint8_t>(length >> 24),
                                 static_cast<std::uint8_t>(length >> 16),
                                 static_cast<std::uint8_t>(length >> 8),
                                 static_cast<std::uint8_t>(length),
                                 'I',
                                 'D',
                                 'A',
                                 'T'};
  std::memcpy(chunk.data(), frame, sizeof frame);
  const uLong crc = crc32(0, chunk.data() + 4, 4 + length);
  for (int i = 0; i < 4; ++i) {
    chunk[data_at + length + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  }
  return stripe;
}

}  // namespace pel
