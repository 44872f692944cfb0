// SPDX-License-Identifier: MIT
// Record files: plain DOS text, one decimal integer per line. The count file and the image
// file are both record files; this is the one place that knows how they are written and read.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "decimal_text.h"
#include "record_file_detail.h"

namespace pel {

// Appends records ("%d" text, then CR LF) through a large buffer. The first failed write
// makes the writer fail for good and is kept as its errno; finish() reports whether every
// byte reached the file.
class RecordWriter {
 public:
  explicit RecordWriter(int fd, std::size_t buffer_bytes = std::size_t{1} << 20);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void write(std::int64_t value) {
    if (buffer_bytes_ - used_ < max_record_bytes) flush();
    used_ += put_record(buffer_.get() + used_, value);
  }
  // Many records at once, the fast path of the scan.
  void write_records(std::span<const std::int16_t> values);
  // Records already formatted (with put_record), appended as they are.
  void write_text(std::span<const char> records);
  // Records already formatted, written straight from where they lie, after what the buffer
  // holds: a scan that keeps its lines' records hands them over without a copy.
  void write_pieces(std::span<const iovec> pieces);

  bool flush();
  // Flushes and closes the file; false when any write, the flush or the close failed.
  bool finish();
  bool failed() const { return error_ != 0; }
  // The errno of the first failed write or close, or 0.
  int error() const { return error_; }

  static constexpr std::size_t max_record_bytes = 24;
  // Writes one record into out (at least max_record_bytes long); returns its length.
  static std::size_t format_record(char* out, std::int64_t value);

  // Writes one record into out (at least max_record_bytes long) the fast way for the values
  // of every count and colour code; returns its length.
  static std::size_t put_record(char* out, std::int64_t value) {
    if (static_cast<std::uint64_t>(value) < detail::small_values) {
      const std::size_t v = static_cast<std::size_t>(value);
      std::memcpy(out, detail::small_records.text[v], sizeof detail::small_records.text[v]);
      return detail::small_records.length[v];
    }
    return format_record(out, value);
  }

 private:
  int fd_;
  // Only the bytes before used_ are ever read: the buffer is not zero-filled, and a small
  // file touches only the pages it fills.
  std::size_t buffer_bytes_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
};

// Waits until fd has bytes to read, or has ended, keeping other work going meanwhile: a
// window that must go on answering while a slow pipe is read.
class ReadWait {
 public:
  virtual void until_readable(int fd) = 0;

 protected:
  ~ReadWait() = default;
};

// Reads records by the rules every reader of these files keeps:
// - every carriage return is dropped wherever it stands, and a Ctrl-Z ends the data;
// - a line is taken up to and including its line feed, but at most 79 characters, so a
//   longer line arrives as several records;
// - once the data has ended, or a read has failed, every later line is empty;
// - a record's value is its line converted as a decimal integer (no digits: 0).
class RecordReader {
 public:
  static constexpr std::size_t max_line_chars = 79;

  explicit RecordReader(int fd, std::size_t buffer_bytes = std::size_t{1} << 20);
  // Reads from memory instead of a file.
  explicit RecordReader(std::span<const char> bytes);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // The next line, without the carriage returns; valid until the next call.
  std::string_view next_line();
  IntegerText next_record() {
    if (size_ - pos_ >= detail::fast_record_bytes) {
      std::uint64_t value = 0;
      const std::size_t length = detail::read_short_record(data_ + pos_, value);
      if (length > 0) {
        pos_ += length;
        return {static_cast<std::int64_t>(value), static_cast<std::uint8_t>(value & 0xFF)};
      }
    }
    return convert_integer(next_line());
  }
  // The values of the next out.size() records, the same as calling next_record() for each.
  void next_values(std::span<std::int64_t> out);
  // True once the data has ended: every further record is then 0.
  bool ended() const { return ended_ && pos_ >= size_; }
  // Every read of the file waits through `wait` first (null: the read itself waits).
  void wait_with(ReadWait* wait) { wait_ = wait; }
  // Passes over the next n records without converting them (record_skip.cpp).
  void skip_records(std::uint64_t n);
  // The errno of the read that failed and ended the data, or 0.
  int error() const { return error_; }
  // How many of the records delivered came after the end of the data (each an empty line).
  std::uint64_t records_past_end() const { return records_past_end_; }

 private:
  bool refill();

  int fd_ = -1;
  std::size_t storage_bytes_ = 0;
  std::unique_ptr<char[]> storage_;  // read into before it is looked at: not zero-filled
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  bool ended_ = false;
  int error_ = 0;
  std::uint64_t records_past_end_ = 0;
  ReadWait* wait_ = nullptr;
  char line_[max_line_chars + 1] = {};
};

}  // namespace pel
