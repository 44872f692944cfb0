// SPDX-License-Identifier: MIT
#include "png_image.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>

#include "write_fully.h"

namespace pel {
namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void flush_nothing(png_structp) {}

// libpng reports errors by longjmp to the setjmp in encode: everything with a destructor
// lives outside it, and nothing between them is read after the jump.
bool encode(const RgbImage& image, const PngOptions& options, std::vector<png_bytep>& rows,
            std::vector<std::uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_bytes, flush_nothing);
  png_set_compression_level(png, options.compression_level);
  // A scaled picture repeats whole rows, which the Up filter turns into zeros.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // Six pixels a unit across and five down: each pixel 1.2 times as tall as wide.
  if (options.cga_pel_shape) png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> png_bytes(const RgbImage& image, const PngOptions& options) {
  std::vector<std::uint8_t> out;
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    return out;
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    // libpng only reads the rows it is given to write.
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(image.pixels.data() + static_cast<std::size_t>(y) * image.width * 3);
  }
  out.reserve(image.pixels.size() / 16);
  if (!encode(image, options, rows, out)) out.clear();
  return out;
}

int write_png(int fd, const RgbImage& image, const PngOptions& options) {
  const std::vector<std::uint8_t> bytes = png_bytes(image, options);
  if (bytes.empty()) return EIO;
  return write_fully(fd, bytes.data(), bytes.size());
}

int write_png(const char* path, const RgbImage& image, const PngOptions& options) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = write_png(fd, image, options);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(path);
  return error;
}

}  // namespace pel
