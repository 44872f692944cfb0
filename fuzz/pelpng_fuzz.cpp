// SPDX-License-Identifier: MIT
// Fuzzes pelpng's way from an image file to a PNG file: the file is read at offsets by
// blocks of a size picked from the input, and cut from a stream the way a pipe is read;
// both must give exactly the colour numbers of the record reader reading it from the start
// (low 8 bits, bit 7's XOR on a cleared pel), 0 past the end of the data. A small picture
// is then written as a PNG, whole and reduced, and its rows inflated again must be the
// packed colour numbers, and the zlib stream's check value right.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "memory_file.h"
#include "pel_reader.h"
#include "png_picture.h"
#include "record_blocks.h"
#include "record_file.h"
#include "reduction.h"
#include "screen_colours.h"
#include "stripe_deflate.h"
#include "task_pool.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pelpng: %s\n", what);
    std::abort();
  }
}

int memory_file(std::span<const std::uint8_t> bytes) {
  return pel::testing::memory_file({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// The IDAT data of a PNG file of our own making, inflated.
std::vector<std::uint8_t> inflated_rows(const std::vector<std::uint8_t>& png, std::size_t size) {
  std::vector<std::uint8_t> stream;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    check(at + 12 + length <= png.size(), "chunk past the end");
    const uLong crc = crc32(0, png.data() + at + 4, static_cast<uInt>(length + 4));
    const std::uint8_t* c = png.data() + at + 8 + length;
    check(crc == (uLong{c[0]} << 24 | uLong{c[1]} << 16 | uLong{c[2]} << 8 | c[3]), "chunk CRC");
    if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) {
      stream.insert(stream.end(), png.data() + at + 8, png.data() + at + 8 + length);
    }
    at += 12 + length;
  }
  std::vector<std::uint8_t> rows(size + 1);
  uLongf got = static_cast<uLongf>(rows.size());
  check(uncompress(rows.data(), &got, stream.data(), static_cast<uLong>(stream.size())) == Z_OK,
        "the zlib stream does not inflate (or its check value is wrong)");
  check(got == size, "inflated size");
  rows.resize(size);
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static pel::TaskPool pool(3);
  static const pel::ColourNumbers numbers = pel::colour_numbers_on_cleared_screen();
  const std::span<const std::uint8_t> bytes(data, size);
  // Mostly blocks of a few kilobytes; one input in four with tiny ones, a few bytes each
  // (every block is a hand-over between threads, which a loaded machine makes slow).
  const std::size_t mix = size * 2654435761u >> 7;
  const std::size_t block_bytes = size % 4 == 0 ? 1 + mix % 97 : 97 + mix % 4000;

  // What the rules give, record by record.
  pel::RecordReader model(std::span<const char>(reinterpret_cast<const char*>(data), size));
  const std::int64_t xdots = model.next_record().value;
  const std::int64_t ydots = model.next_record().value;
  const std::size_t wanted = size + 4096;  // past the end of the data too, and every pel
  std::vector<std::uint8_t> expected(wanted);
  for (std::uint8_t& c : expected) c = numbers[model.next_record().low_byte];

  for (const bool offsets : {true, false}) {
    int fd = memory_file(bytes);
    int pipe_fds[2] = {-1, -1};
    if (!offsets) {
      // Not a regular file: read as a stream, whatever is written to the pipe in advance.
      if (size < 60000 && ::pipe(pipe_fds) == 0) {
        if (size > 0) {
          check(::write(pipe_fds[1], data, size) == static_cast<ssize_t>(size), "pipe write");
        }
        ::close(pipe_fds[1]);
        ::close(fd);
        fd = pipe_fds[0];
      } else {
        ::close(fd);
        continue;
      }
    }
    {
      pel::PelReader reader(fd, pool, numbers, block_bytes, 4);
      const std::optional<pel::PictureSize> got = reader.read_size();
      check(got && got->xdots == xdots && got->ydots == ydots, "the sizes");
      std::vector<std::uint8_t> colours(wanted);
      check(reader.read_colours(colours), "a read failed");
      check(colours == expected, "the colour numbers differ from the record reader's");
    }
    ::close(fd);
  }

  // A small picture as a PNG, whole and reduced.
  if (xdots < 1 || ydots < 1 || xdots > 4096 || ydots > 4096 || xdots * ydots > 4096) return 0;
  for (const int width : {0, 1 + static_cast<int>(size % static_cast<std::size_t>(xdots))}) {
    const int in = memory_file(bytes);
    const int out = ::memfd_create("png", MFD_CLOEXEC);
    pel::PngPicture picture;
    picture.xdots = static_cast<int>(xdots);
    picture.ydots = static_cast<int>(ydots);
    picture.width = width;
    picture.stripe_pels = 1 + size % 700;  // one row a stripe, up to several rows
    picture.stripes_ahead = 3;
    {
      pel::PelReader reader(in, pool, numbers, block_bytes, 4);
      check(reader.read_size().has_value(), "sizes again");
      const pel::PngWritten written = pel::write_png_picture(picture, reader, pool, out);
      check(!written.read_failed && written.write_error == 0, "writing the PNG");
    }
    // The rows it must hold: the pels (reduced), packed.
    std::vector<std::uint8_t> pels(expected.begin(), expected.begin() + xdots * ydots);
    int w = picture.xdots;
    int h = picture.ydots;
    if (width > 0 && width < w) {
      const pel::Reduction r = pel::make_reduction(w, h, width);
      std::vector<std::uint8_t> reduced(static_cast<std::size_t>(r.width) * r.height);
      pel::reduce_rows(r, 0, r.height, pels, reduced);
      pels = reduced;
      w = r.width;
      h = r.height;
    }
    std::vector<std::uint8_t> packed(pel::packed_row_bytes(w) * static_cast<std::size_t>(h));
    pel::pack_rows(pels, w, h, packed);
    const std::string png = pel::testing::contents(out);
    check(inflated_rows({png.begin(), png.end()}, packed.size()) == packed, "the PNG's rows");
    ::close(in);
    ::close(out);
  }
  return 0;
}
