// Reading the count file on a thread of its own, a few lines ahead of the thread that
// classifies the counts and writes the image file: the banding of a count file or image
// file that positional reads and writes cannot serve.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "record_file.h"

namespace pel {

class CountReadAhead {
 public:
  // Reads height lines of width counts each from file. Without a thread to spare, each line
  // is read when it is asked for.
  CountReadAhead(RecordReader& file, std::size_t width, std::size_t height);
  ~CountReadAhead();
  CountReadAhead(const CountReadAhead&) = delete;
  CountReadAhead& operator=(const CountReadAhead&) = delete;

  // The counts of the next line; valid until the next call.
  std::span<const std::int64_t> next_line();

 private:
  static constexpr std::size_t slot_count = 4;

  void read_ahead();

  RecordReader& file_;
  std::size_t width_;
  std::size_t height_;
  std::size_t rows_ = 1;  // lines per slot
  std::vector<std::int64_t> slots_;
  std::size_t taken_ = 0;  // lines handed out

  std::mutex mutex_;
  std::condition_variable space_;
  std::condition_variable ready_;
  std::size_t released_ = 0;  // lines before this one are used
  std::size_t filled_ = 0;    // lines before this one are read
  bool stop_ = false;
  std::thread reader_;
};

}  // namespace pel
