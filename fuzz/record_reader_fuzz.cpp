// SPDX-License-Identifier: MIT
// Fuzzes the record reader: whatever the bytes, the lines it delivers are exactly those the
// reading rules cut from them, from memory and through a descriptor read a few bytes at a
// time alike, each record's value is its line's decimal integer, and written records read
// back as the same values.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memory_file.h"
#include "record_file.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "record reader: %s\n", what);
    std::abort();
  }
}

// The lines the rules deliver: carriage returns dropped, nothing from the first Ctrl-Z on,
// each line up to and including its line feed but at most 79 characters.
std::vector<std::string> expected_lines(std::span<const std::uint8_t> bytes) {
  std::string data;
  for (std::uint8_t b : bytes) {
    if (b == 0x1A) break;
    if (b != '\r') data.push_back(static_cast<char>(b));
  }
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t end = at;
    while (end < data.size() && end - at < 79) {
      if (data[end++] == '\n') break;
    }
    lines.push_back(data.substr(at, end - at));
    at = end;
  }
  return lines;
}

// A line's value worked out on its own: the digits after blanks and a sign, saturated at
// the limits of int64, and the low 8 bits of the exact value.
pel::IntegerText expected_value(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  std::string digits;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    if (!(digits.empty() && line[i] == '0')) digits.push_back(line[i]);
  }
  unsigned low = 0;
  for (char d : digits) low = (low * 10 + static_cast<unsigned>(d - '0')) % 256;
  const std::string limit = negative ? "9223372036854775808" : "9223372036854775807";
  const bool saturated =
      digits.size() > limit.size() || (digits.size() == limit.size() && digits >= limit);
  pel::IntegerText t;
  if (saturated) {
    t.value = negative ? INT64_MIN : INT64_MAX;
  } else {
    std::int64_t v = 0;
    for (char d : digits) v = v * 10 + (d - '0');
    t.value = negative ? -v : v;
  }
  t.low_byte = static_cast<std::uint8_t>(negative ? (256 - low) % 256 : low);
  return t;
}

// Every line up to the end of the data, then a few more reads that must stay empty.
std::vector<std::string> read_lines(pel::RecordReader& reader) {
  std::vector<std::string> lines;
  for (;;) {
    const std::string_view line = reader.next_line();
    check(line.size() <= pel::RecordReader::max_line_chars, "line longer than 79 characters");
    if (line.empty()) break;
    lines.emplace_back(line);
  }
  for (int i = 0; i < 3; ++i) check(reader.next_line().empty(), "a line after the end");
  check(reader.ended(), "not ended after the end");
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::vector<std::string> expected = expected_lines(bytes);

  pel::RecordReader from_memory(std::span<const char>(reinterpret_cast<const char*>(data), size));
  check(read_lines(from_memory) == expected, "lines from memory");

  // Small buffers put every refill boundary somewhere inside a line, a CR LF or a Ctrl-Z.
  const std::size_t buffer_bytes = size == 0 ? 1 : 1 + data[size - 1] % 13;
  pel::RecordReader from_file(
      pel::testing::memory_file(std::span<const char>(reinterpret_cast<const char*>(data), size)),
      buffer_bytes);
  check(read_lines(from_file) == expected, "lines through a descriptor");

  pel::RecordReader records(std::span<const char>(reinterpret_cast<const char*>(data), size));
  for (const std::string& line : expected) {
    const pel::IntegerText got = records.next_record();
    const pel::IntegerText want = expected_value(line);
    check(got.value == want.value, "record value");
    check(got.low_byte == want.low_byte, "record low byte");

    char text[pel::RecordWriter::max_record_bytes];
    const std::size_t length = pel::RecordWriter::format_record(text, got.value);
    check(std::string_view(text, length) == std::to_string(got.value) + "\r\n", "record text");
  }
  check(records.next_record().value == 0, "a record after the end");
  return 0;
}
