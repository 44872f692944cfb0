/*
 * Turns the emulated screen into a PNG held in memory and saves it under the first free numbered
 * name, without using libpng. The pels are packed four to a byte behind a palette of the colours
 * shown now, wrapped in a zlib stream that stores rather than compresses, and framed as chunks
 * with their checksums. Encoding finishes before any file is created, so only opening, writing or
 * closing can fail once saving begins. The caller gets the file's name, or an empty string when no
 * picture was saved.
 */
#include "screenshot_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "write_fully.h"

namespace pel {
namespace {

// Every byte here is fixed by the PNG format: chunk lengths and CRCs, a zlib stream of
// stored (uncompressed) deflate blocks with its Adler-32, four-colour indexed pixels.
class PngBytes {
 public:
  // The length goes out first and counts only the data, while the CRC covers type and data but not
  // the length, which is why crc_from is taken after put32. The type must have four characters.
  void chunk(const char* type, const std::vector<unsigned char>& data) {
    put32(static_cast<std::uint32_t>(data.size()));
    const std::size_t crc_from = bytes_.size();
    bytes_.insert(bytes_.end(), type, type + 4);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    put32(crc32(bytes_.data() + crc_from, bytes_.size() - crc_from));
  }
  void raw(const unsigned char* p, std::size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
  void put32(std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    raw(b, 4);
  }
  // Moves the buffer out, so this has to be the last call on the object.
  std::vector<unsigned char> take() { return std::move(bytes_); }

 private:
  static std::uint32_t crc32(const unsigned char* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
      // is applied without a branch.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
  }
  std::vector<unsigned char> bytes_;
};

void append32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(v >> shift));
}

// The zlib stream holding `data` in stored blocks of at most 65535 bytes.
std::vector<unsigned char> zlib_stored(const std::vector<unsigned char>& data) {
  std::vector<unsigned char> out = {0x78, 0x01};
  std::size_t at = 0;
  // The body runs at least once, so empty data still gets the final block that a deflate stream
  // must end with.
  do {
    const std::size_t n = data.size() - at < 65535 ? data.size() - at : 65535;
    const bool last = at + n == data.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<unsigned char>(n));
    out.push_back(static_cast<unsigned char>(n >> 8));
    // A stored block carries its length and then the complement, both low byte first. The 16200
    // bytes of a screen (0x3F48) fit one block and give 48 3F B7 C0.
    out.push_back(static_cast<unsigned char>(~n));
    out.push_back(static_cast<unsigned char>(~n >> 8));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < data.size());
  // Adler-32 runs over the uncompressed data. Reducing at each byte keeps both sums below 65521,
  // so they fit the two 16-bit halves.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  append32(out, (b << 16) | a);
  return out;
}

}  // namespace

std::vector<unsigned char> encode_png(const Screen& screen) {
  static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PngBytes png;
  png.raw(signature, sizeof signature);

  std::vector<unsigned char> header;
  append32(header, screen_columns);
  append32(header, screen_rows);
  // The three zeros are the compression method, the filter method and no interlacing.
  for (int b : {2, 3, 0, 0, 0}) header.push_back(static_cast<unsigned char>(b));  // indexed, 2 bits
  png.chunk("IHDR", header);

  std::vector<unsigned char> colours;
  for (const Rgb& c : shown_colours(screen)) {
    colours.push_back(c.red);
    colours.push_back(c.green);
    colours.push_back(c.blue);
  }
  png.chunk("PLTE", colours);

  // Six pixels a unit across and five down: each pixel 1.2 times as tall as wide.
  std::vector<unsigned char> shape;
  append32(shape, 6);
  append32(shape, 5);
  // Unit 0 means unknown, so the two numbers above give only a ratio and no physical size.
  shape.push_back(0);
  png.chunk("pHYs", shape);

  std::vector<unsigned char> rows;
  rows.reserve(screen_rows * (1 + screen_columns / 4));
  for (int y = 0; y < screen_rows; ++y) {
    rows.push_back(0);  // no filter
    // The leftmost pel takes the highest bits: pels 1, 2, 3, 0 make 0x6C. Each must be 0 to 3, as
    // write_pixel keeps them, or it would spill into its neighbour's bits.
    for (int x = 0; x < screen_columns; x += 4) {
      rows.push_back(
          static_cast<unsigned char>(pel_at(screen, x, y) << 6 | pel_at(screen, x + 1, y) << 4 |
                                     pel_at(screen, x + 2, y) << 2 | pel_at(screen, x + 3, y)));
    }
  }
  png.chunk("IDAT", zlib_stored(rows));
  png.chunk("IEND", {});
  return png.take();
}

std::string save_screenshot(const Screen& screen) {
  const std::vector<unsigned char> bytes = encode_png(screen);
  for (int number = 1; number <= 999; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "pelpaint-%03d.png", number);
    // O_EXCL makes the check for an existing file and its creation one step, so an earlier
    // screenshot is never overwritten.
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Only a taken name is worth another number; other errors end the search.
      if (errno == EEXIST) continue;
      return {};
    }
    const bool written = write_fully(fd, bytes.data(), bytes.size()) == 0;
    // Closed even after a failed write, and checked because close can report a write error late.
    const bool closed = ::close(fd) == 0;
    if (written && closed) return name;
    ::unlink(name);  // a partial picture helps nobody
    return {};
  }
  return {};
}

}  // namespace pel
