// Record files: plain DOS text, one decimal integer per line. The count file and the image
// file are both record files; this is the one place that knows how they are written and read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "decimal_text.h"

namespace pel {

// Appends records ("%d" text, then CR LF) through a large buffer. The first failed write
// makes the writer fail for good; finish() reports whether every byte reached the file.
class RecordWriter {
 public:
  explicit RecordWriter(int fd, std::size_t buffer_bytes = std::size_t{1} << 20);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void write(std::int64_t value) {
    if (buffer_.size() - used_ < max_record_bytes) flush();
    used_ += format_record(buffer_.data() + used_, value);
  }
  // Many records at once, the fast path of the scan.
  void write_all(std::span<const std::int16_t> values);

  bool flush();
  // Flushes and closes the file; false when any write, the flush or the close failed.
  bool finish();
  bool failed() const { return failed_; }

  static constexpr std::size_t max_record_bytes = 24;
  // Writes one record into out (at least max_record_bytes long); returns its length.
  static std::size_t format_record(char* out, std::int64_t value);

 private:
  int fd_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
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
  IntegerText next_record() { return convert_integer(next_line()); }
  // True once the data has ended: every further record is then 0.
  bool ended() const { return ended_ && pos_ >= size_; }

 private:
  bool refill();

  int fd_ = -1;
  std::vector<char> storage_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  bool ended_ = false;
  char line_[max_line_chars + 1] = {};
};

}  // namespace pel
