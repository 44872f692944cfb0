// SPDX-License-Identifier: MIT
#include "record_blocks.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "record_chunks.h"
#include "record_file.h"

namespace pel {

BlockCutter::BlockCutter(int fd, std::size_t block_bytes, int stop_fd)
    : fd_(fd),
      stop_fd_(stop_fd),
      block_bytes_(std::max<std::size_t>(block_bytes, 2 * RecordReader::max_line_chars)) {}

bool BlockCutter::wait_readable() {
  if (stop_fd_ < 0) return true;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;  // the read itself will tell what is wrong
    return (fds[1].revents & POLLIN) == 0;
  }
}

std::size_t last_record_start(std::span<const char> bytes) {
  std::size_t start = 0;
  for (std::size_t i = bytes.size(); i > 0; --i) {
    if (bytes[i - 1] == '\n') {
      start = i;
      break;
    }
  }
  // Past the last line feed, a piece starts after every 79 characters.
  std::size_t characters = 0;
  for (std::size_t i = start; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') continue;
    if (++characters == RecordReader::max_line_chars) {
      characters = 0;
      start = i + 1;
    }
  }
  return start;
}

bool BlockCutter::next(RecordBlock& block) {
  if (ended_ && carry_.empty()) return false;
  const std::size_t capacity = carry_.size() + block_bytes_;
  block.bytes.reset(new char[capacity]);
  std::memcpy(block.bytes.get(), carry_.data(), carry_.size());
  std::size_t size = carry_.size();
  carry_.clear();
  while (!ended_ && size < capacity) {
    if (!wait_readable()) {
      stopped_ = ended_ = true;
      return false;
    }
    const ssize_t n = ::read(fd_, block.bytes.get() + size, capacity - size);
    if (n > 0) {
      size += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0) error_ = errno;
      ended_ = true;
    }
  }
  block.size = size;
  if (!ended_) {
    const std::size_t start = last_record_start(block.view());
    // Carriage returns stand for nothing, so the carry never grows past one record.
    std::copy_if(block.bytes.get() + start, block.bytes.get() + size, std::back_inserter(carry_),
                 [](char c) { return c != '\r'; });
    block.size = start;
  }
  return true;
}

namespace {

constexpr std::uint64_t ones = 0x0101010101010101;

// Eight records of one digit each and the same line end ("d\r\n" or "d\n"), the whole of
// what pelgrind writes into an image file, checked and read eight bytes at a time.
template <std::size_t record_bytes>
struct EightCodes {
  static constexpr std::size_t bytes = 8 * record_bytes;
  static constexpr std::size_t words = bytes / 8;
  std::uint64_t end_mask[words] = {};    // the line end bytes
  std::uint64_t end_value[words] = {};   // what they must hold
  std::uint64_t digit_tops[words] = {};  // the top bit of every digit byte

  constexpr EightCodes() {
    for (std::size_t i = 0; i < bytes; ++i) {
      const std::size_t at = i % record_bytes;
      const unsigned shift = static_cast<unsigned>(8 * (i % 8));
      if (at == 0) {
        digit_tops[i / 8] |= std::uint64_t{0x80} << shift;
      } else {
        end_mask[i / 8] |= std::uint64_t{0xFF} << shift;
        const char c = at + 1 == record_bytes ? '\n' : '\r';
        end_value[i / 8] |= std::uint64_t{static_cast<unsigned char>(c)} << shift;
      }
    }
  }

  // Reads the eight records at p into out; false, reading nothing, when they are not such.
  bool read(const char* p, const ColourNumbers& numbers, std::uint8_t* out) const {
    std::uint64_t w[words];
    std::memcpy(w, p, sizeof w);
    std::uint64_t wrong = 0;
    for (std::size_t k = 0; k < words; ++k) {
      // A digit byte minus '0' is below 10: adding 0x76 to its low seven bits leaves the top
      // bit clear, which holds for no other byte. No byte carries into the next.
      const std::uint64_t x = w[k] ^ (0x30 * ones);
      wrong |= ((((x & 0x7F * ones) + 0x76 * ones) | x) & digit_tops[k]) |
               ((w[k] & end_mask[k]) ^ end_value[k]);
    }
    if (wrong != 0) return false;
    for (std::size_t r = 0; r < 8; ++r) {
      // The digit's value is the record's value and its low 8 bits.
      out[r] = numbers[static_cast<unsigned char>(p[r * record_bytes] - '0')];
    }
    return true;
  }
};

constexpr EightCodes<3> eight_dos_codes;   // digit, CR, LF
constexpr EightCodes<2> eight_unix_codes;  // digit, LF

}  // namespace

ParsedBlock parse_block(std::span<const char> bytes, const ColourNumbers& numbers) {
  ParsedBlock parsed;
  if (const void* z = std::memchr(bytes.data(), data_end_mark, bytes.size())) {
    bytes = bytes.first(static_cast<std::size_t>(static_cast<const char*>(z) - bytes.data()));
    parsed.data_ends = true;
  }
  // The common records take 2 or 3 bytes; room for others is made when they come: every
  // record takes a byte at least, so what is left of the bytes is always room enough.
  const char* p = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t capacity = size / 2 + 16;
  std::unique_ptr<std::uint8_t[]> colours(new std::uint8_t[capacity]);
  std::uint8_t* out = colours.get();
  std::size_t n = 0;
  std::size_t pos = 0;
  auto make_room = [&](std::size_t records) {
    if (capacity - n >= records) return;
    capacity = n + (size - pos);
    std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[capacity]);
    std::memcpy(larger.get(), out, n);
    colours = std::move(larger);
    out = colours.get();
  };
  while (pos < size) {
    if constexpr (std::endian::native == std::endian::little) {
      if (n >= 2) {
        make_room((size - pos) / 2);  // at most 8 records in every 16 bytes from here on
        while (size - pos >= eight_dos_codes.bytes &&
               eight_dos_codes.read(p + pos, numbers, out + n)) {
          pos += eight_dos_codes.bytes;
          n += 8;
        }
        while (size - pos >= eight_unix_codes.bytes &&
               eight_unix_codes.read(p + pos, numbers, out + n)) {
          pos += eight_unix_codes.bytes;
          n += 8;
        }
        if (pos >= size) break;
      }
    }
    // Any other line, read by the rules themselves: a line begins at a record start, so its
    // records are those of the whole file there.
    const void* lf = std::memchr(p + pos, '\n', size - pos);
    const std::size_t end =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1 : size;
    make_room(end - pos);
    RecordReader line(std::span<const char>(p + pos, end - pos));
    while (!line.ended()) {
      const IntegerText record = line.next_record();
      if (n < 2) parsed.first_values[n] = record.value;
      out[n++] = numbers[record.low_byte];
    }
    pos = end;
  }
  parsed.records = n;
  parsed.colours = std::move(colours);
  return parsed;
}

namespace {

// Reads up to size bytes at offset into out; fewer only at the end of the file or when a
// read fails (error then holds its errno).
std::size_t read_at(int fd, char* out, std::size_t size, std::uint64_t offset, int& error) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0) error = errno;
      break;
    }
  }
  return done;
}

}  // namespace

ReadBlock read_file_block(const FileBlock& block, const ColourNumbers& numbers) {
  ReadBlock result;
  const std::uint64_t begin = block.data_start + block.index * block.block_bytes;
  const bool first = block.index == 0;
  // The byte before the block tells whether a record starts at its first byte.
  const std::uint64_t from = first ? begin : begin - 1;
  const std::size_t own_bytes = block.block_bytes + (first ? 0 : 1);
  std::size_t capacity = own_bytes + 128;  // room for the end of the last line, mostly
  std::unique_ptr<char[]> bytes(new char[capacity]);
  std::size_t size = read_at(block.fd, bytes.get(), capacity, from, result.error);
  const std::size_t own = std::min(size, own_bytes);

  std::size_t start = 0;  // where the first record starting in the block begins
  if (!first) {
    const void* lf = std::memchr(bytes.get(), '\n', own == 0 ? 0 : own - 1);
    if (lf == nullptr) return result;  // no record starts here
    start = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.get()) + 1;
  }
  // The end: after the first line feed from the block's last byte on, or the file's end.
  std::size_t end = own == 0 ? 0 : own - 1;
  for (;;) {
    const void* lf = end < size ? std::memchr(bytes.get() + end, '\n', size - end) : nullptr;
    if (lf != nullptr) {
      end = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.get()) + 1;
      break;
    }
    end = size;
    if (size < capacity || result.error != 0) break;  // the file has ended
    // A long line: read on to its end. A Ctrl-Z in it ends the data, so no further.
    if (std::memchr(bytes.get() + start, data_end_mark, size - start) != nullptr) break;
    std::unique_ptr<char[]> larger(new char[2 * capacity]);
    std::memcpy(larger.get(), bytes.get(), size);
    bytes = std::move(larger);
    capacity *= 2;
    size += read_at(block.fd, bytes.get() + size, capacity - size, from + size, result.error);
  }
  if (start < end) {
    result.parsed = parse_block(std::span<const char>(bytes.get() + start, end - start), numbers);
  }
  return result;
}

}  // namespace pel
