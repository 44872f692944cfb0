// SPDX-License-Identifier: MIT
// The chunks of a PNG file of bit depth 2 with a palette, framed by hand so that the
// picture's compressed data can arrive in pieces made on different threads: the header
// chunks, IDAT chunks around the pieces, then the zlib stream's check value and IEND.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "screen.h"

namespace pel {

// Appends one chunk: length, type, data and the CRC of type and data.
void append_chunk(std::vector<std::uint8_t>& out, const char (&type)[5],
                  std::span<const std::uint8_t> data);

// The signature, IHDR (2 bits a pel, palette), PLTE with the four colours, and pHYs: each
// pel 1.2 times as tall as wide, the CGA's pel shape.
std::vector<std::uint8_t> png_start(int width, int height, const std::array<Rgb, 4>& colours);

// The zlib stream's Adler-32 in an IDAT chunk of its own, then IEND.
std::vector<std::uint8_t> png_end(std::uint32_t adler);

// The two bytes that open the zlib stream: deflate with a 32 KB window.
inline constexpr std::uint8_t zlib_header[2] = {0x78, 0x9C};

}  // namespace pel
