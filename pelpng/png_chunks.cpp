// SPDX-License-Identifier: MIT
#include "png_chunks.h"

#include <zlib.h>

namespace pel {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

void append_chunk(std::vector<std::uint8_t>& out, const char (&type)[5],
                  std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // zlib's crc32 takes a length in uInt: a chunk's data is far below that here.
  const uLong crc = crc32(0, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

std::vector<std::uint8_t> png_start(int width, int height, const std::array<Rgb, 4>& colours) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  put_u32(ihdr, static_cast<std::uint32_t>(width));
  put_u32(ihdr, static_cast<std::uint32_t>(height));
  ihdr.insert(ihdr.end(), {2, 3, 0, 0, 0});  // bit depth, palette, deflate, filters, no interlace
  append_chunk(out, "IHDR", ihdr);
  std::vector<std::uint8_t> plte;
  for (const Rgb& c : colours) {
    plte.push_back(c.red);
    plte.push_back(c.green);
    plte.push_back(c.blue);
  }
  append_chunk(out, "PLTE", plte);
  // Six pels a unit across and five down: each pel 1.2 times as tall as wide.
  std::vector<std::uint8_t> phys;
  put_u32(phys, 6);
  put_u32(phys, 5);
  phys.push_back(0);  // the unit is unknown: only the shape is said
  append_chunk(out, "pHYs", phys);
  return out;
}

std::vector<std::uint8_t> png_end(std::uint32_t adler) {
  std::vector<std::uint8_t> check;
  put_u32(check, adler);
  std::vector<std::uint8_t> out;
  append_chunk(out, "IDAT", check);
  append_chunk(out, "IEND", {});
  return out;
}

}  // namespace pel
