// SPDX-License-Identifier: MIT
#include "record_file.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "write_fully.h"

namespace pel {

RecordWriter::RecordWriter(int fd, std::size_t buffer_bytes)
    : fd_(fd),
      buffer_bytes_(std::max(buffer_bytes, 4 * max_record_bytes)),
      buffer_(std::make_unique_for_overwrite<char[]>(buffer_bytes_)) {}

RecordWriter::~RecordWriter() {
  if (fd_ >= 0) finish();
}

std::size_t RecordWriter::format_record(char* out, std::int64_t value) {
  char* end = std::to_chars(out, out + max_record_bytes - 2, value).ptr;
  end[0] = '\r';
  end[1] = '\n';
  return static_cast<std::size_t>(end + 2 - out);
}

void RecordWriter::write_records(std::span<const std::int16_t> values) {
  while (!values.empty()) {
    if (buffer_bytes_ - used_ < max_record_bytes) flush();
    // As many records as surely fit, without looking at the room left after each.
    const std::size_t fit = std::min(values.size(), (buffer_bytes_ - used_) / max_record_bytes);
    char* out = buffer_.get() + used_;
    for (std::size_t i = 0; i < fit; ++i) out += put_record(out, values[i]);
    used_ = static_cast<std::size_t>(out - buffer_.get());
    values = values.subspan(fit);
  }
}

void RecordWriter::write_text(std::span<const char> records) {
  while (!records.empty()) {
    if (used_ == buffer_bytes_) flush();
    const std::size_t n = std::min(records.size(), buffer_bytes_ - used_);
    std::memcpy(buffer_.get() + used_, records.data(), n);
    used_ += n;
    records = records.subspan(n);
  }
}

void RecordWriter::write_pieces(std::span<const iovec> pieces) {
  if (!flush()) return;
  std::size_t next = 0;  // the first piece not yet written
  std::size_t done = 0;  // how much of it is
  while (next < pieces.size() && error_ == 0) {
    const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
    const ssize_t n = done == 0 ? ::writev(fd_, pieces.data() + next, count) : -1;
    if (n > 0) {
      for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
        const std::size_t rest = pieces[next].iov_len - done;
        const std::size_t taken = std::min(left, rest);
        done += taken;
        left -= taken;
        if (done == pieces[next].iov_len) {
          ++next;
          done = 0;
        }
      }
    } else if (n < 0 && errno == EINTR && done == 0) {
      continue;
    } else {
      // The rest of a piece written in part, or a write that failed or would block: the
      // plain write finishes the piece, waits where it must, or tells why it cannot.
      const iovec& piece = pieces[next];
      error_ =
          write_fully(fd_, static_cast<const char*>(piece.iov_base) + done, piece.iov_len - done);
      ++next;
      done = 0;
    }
  }
}

bool RecordWriter::flush() {
  if (error_ == 0) error_ = write_fully(fd_, buffer_.get(), used_);
  used_ = 0;
  return error_ == 0;
}

bool RecordWriter::finish() {
  if (fd_ < 0) return error_ == 0;
  flush();
  // Linux closes the file even when close is interrupted.
  if (::close(fd_) != 0 && errno != EINTR && error_ == 0) error_ = errno;
  fd_ = -1;
  return error_ == 0;
}

RecordReader::RecordReader(int fd, std::size_t buffer_bytes)
    : fd_(fd),
      storage_bytes_(buffer_bytes == 0 ? 1 : buffer_bytes),
      storage_(std::make_unique_for_overwrite<char[]>(storage_bytes_)),
      data_(storage_.get()) {}

RecordReader::RecordReader(std::span<const char> bytes)
    : data_(bytes.data()), size_(bytes.size()), ended_(true) {}

RecordReader::~RecordReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool RecordReader::refill() {
  if (ended_) return false;
  for (;;) {
    if (wait_ != nullptr) wait_->until_readable(fd_);
    ssize_t n = ::read(fd_, storage_.get(), storage_bytes_);
    if (n > 0) {
      size_ = static_cast<std::size_t>(n);
      pos_ = 0;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = errno;
    ended_ = true;  // end of file and a failed read both end the data
    size_ = pos_ = 0;
    return false;
  }
}

void RecordReader::next_values(std::span<std::int64_t> out) {
  std::size_t i = 0;
  while (i < out.size()) {
    // A run of short records read in place, with the position kept in a register.
    std::size_t pos = pos_;
    const std::size_t size = size_;
    const char* data = data_;
    while (i < out.size() && size - pos >= detail::fast_record_bytes) {
      std::uint64_t value = 0;
      const std::size_t length = detail::read_short_record(data + pos, value);
      if (length == 0) break;
      out[i++] = static_cast<std::int64_t>(value);
      pos += length;
    }
    pos_ = pos;
    if (i < out.size()) out[i++] = next_record().value;  // any other line, or a refill
  }
}

std::string_view RecordReader::next_line() {
  std::size_t length = 0;
  while (length < max_line_chars) {
    if (pos_ >= size_ && !refill()) break;
    const char c = data_[pos_];
    if (c == 0x1A) {  // Ctrl-Z: nothing from here on is data
      ended_ = true;
      size_ = pos_ = 0;
      break;
    }
    ++pos_;
    if (c == '\r') continue;
    line_[length++] = c;
    if (c == '\n') break;
  }
  if (length == 0) ++records_past_end_;  // only the end of the data gives no character
  return std::string_view(line_, length);
}

}  // namespace pel
