// SPDX-License-Identifier: MIT
#include "parallel_banding.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "band_table.h"
#include "record_chunks.h"
#include "record_file.h"
#include "worker_thread.h"

namespace pel {
namespace {

constexpr std::size_t record_bytes = 3;  // a colour code, CR, LF

// Reads up to bytes.size() bytes at offset; fewer only at the end of the file or on a
// failed read, both of which end the data. A failed read's errno goes to read_error.
std::size_t read_at(int fd, std::span<char> bytes, std::uint64_t offset,
                    std::atomic<int>& read_error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0) read_error.store(errno);
      break;
    }
  }
  return done;
}

// The state every worker shares. Chunks are taken in order, and each one learns where its
// records start (its turn) only once the chunk before it has counted its own.
class Banding {
 public:
  explicit Banding(const ParallelBanding& job) : job_(job) {
    chunk_bytes_ = std::max<std::size_t>(job.chunk_bytes, 1);
    struct stat info {};
    file_bytes_ = ::fstat(job.count_fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    chunk_count_ = (file_bytes_ + chunk_bytes_ - 1) / chunk_bytes_;
    for (std::size_t n = 0; n < histogram_slots; ++n) {
      colour_of_[n] =
          static_cast<char>('0' + colour_code(static_cast<std::int64_t>(n), job.boundaries));
    }
  }

  char colour(std::int64_t n) const {
    return n >= 0 && n < histogram_slots ? colour_of_[static_cast<std::size_t>(n)]
                                         : static_cast<char>('0' + colour_code(n, job_.boundaries));
  }

  void read_chunks();
  void fill_after_the_data();
  std::uint64_t records_read() const { return records_before_; }
  int read_error() const { return read_error_.load(); }
  bool failed() const { return failed_.load(); }
  int error() const { return error_; }
  std::uint64_t failed_at() const { return failed_at_; }

  // Writes colour records from record index `first` on, none past the last pel. One write
  // at a time: the file system serialises writes into one file anyway, and threads that
  // met there spun on its lock (11 % of the process's time at 16384 x 10240) where here
  // they sleep, or go on reading and classifying their next chunk.
  void write_records(std::uint64_t first, std::span<const char> bytes) {
    if (first >= job_.pels) return;
    const std::uint64_t room = (job_.pels - first) * record_bytes;
    if (bytes.size() > room) bytes = bytes.first(static_cast<std::size_t>(room));
    const std::uint64_t offset = job_.first_offset + first * record_bytes;
    const std::lock_guard one_writer(write_mutex_);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(job_.image_fd, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + done));
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        note_failure(offset + done, n < 0 ? errno : ENOSPC);
        return;
      }
    }
  }

 private:
  friend class ChunkWorker;

  void note_failure(std::uint64_t offset, int error) {
    std::lock_guard lock(mutex_);
    if (!failed_ || offset < failed_at_) {
      failed_at_ = offset;
      error_ = error;
    }
    failed_ = true;
    stop_ = true;
  }

  const ParallelBanding& job_;
  std::size_t chunk_bytes_ = 1;
  std::uint64_t file_bytes_ = 0;
  std::uint64_t chunk_count_ = 0;
  char colour_of_[histogram_slots] = {};

  std::atomic<std::uint64_t> next_chunk_{0};
  std::atomic<bool> stop_{false};  // no further chunk can matter
  std::atomic<bool> failed_{false};
  std::atomic<int> read_error_{0};

  std::mutex write_mutex_;  // held for each write; taken before mutex_ when both are
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t turn_ = 0;            // the chunk whose first record is known next
  std::uint64_t records_before_ = 0;  // records before that chunk, at most job_.pels
  bool data_ended_ = false;
  std::uint64_t failed_at_ = 0;
  int error_ = 0;
};

// One worker's buffers and the chunk it is reading.
class ChunkWorker {
 public:
  explicit ChunkWorker(Banding& banding)
      : b_(banding),
        in_size_(banding.chunk_bytes_ + 1),
        in_(new char[in_size_]),
        out_capacity_(std::max<std::size_t>(banding.chunk_bytes_ * 3 / 2, 64) / record_bytes),
        out_(new char[out_capacity_ * record_bytes]) {}

  void run() {
    while (!b_.stop_.load()) {
      const std::uint64_t k = b_.next_chunk_.fetch_add(1);
      if (k >= b_.chunk_count_) break;
      read_chunk(k);
    }
  }

 private:
  void read_chunk(std::uint64_t k) {
    chunk_ = k;
    have_turn_ = false;
    written_ = 0;
    used_ = 0;
    const std::uint64_t from = k * b_.chunk_bytes_;
    const std::uint64_t to = std::min<std::uint64_t>(from + b_.chunk_bytes_, b_.file_bytes_);
    const std::uint64_t read_from = k == 0 ? 0 : from - 1;
    const std::size_t wanted = static_cast<std::size_t>(to - read_from);
    const std::size_t got =
        read_at(b_.job_.count_fd, std::span<char>(in_.get(), wanted), read_from, b_.read_error_);
    const std::span<const char> window(in_.get(), got);
    const std::size_t start = k == 0 ? 0 : first_line_start(window);

    const ChunkLines chunk = split_chunk(window.subspan(std::min(start, got)));
    RecordReader lines(chunk.lines);
    while (!lines.ended()) put(lines.next_record().value);

    bool data_ends = chunk.data_ends || got < wanted || to == b_.file_bytes_;
    if (!chunk.data_ends && !chunk.tail.empty()) {
      LineTail tail;
      tail.take(chunk.tail, values_);
      if (data_ends) {
        tail.finish(values_);
      } else {
        // The line goes on past the chunk: read on to its end.
        for (std::uint64_t at = to; !tail.line_ended() && !tail.data_ended();) {
          put_values();
          const std::size_t n =
              read_at(b_.job_.count_fd, std::span<char>(in_.get(), in_size_), at, b_.read_error_);
          if (n == 0) {
            tail.finish(values_);
            break;
          }
          tail.take(std::span<const char>(in_.get(), n), values_);
          at += n;
        }
        data_ends = tail.data_ended();
      }
      put_values();
    }
    finish_chunk(data_ends);
  }

  void put(std::int64_t n) {
    if (used_ == out_capacity_) flush();
    char* out = out_.get() + used_ * record_bytes;
    out[0] = b_.colour(n);
    out[1] = '\r';
    out[2] = '\n';
    ++used_;
  }
  void put_values() {
    for (std::int64_t n : values_) put(n);
    values_.clear();
  }

  void wait_turn() {
    if (have_turn_) return;
    std::unique_lock lock(b_.mutex_);
    b_.turn_changed_.wait(lock, [&] { return b_.turn_ == chunk_; });
    first_ = b_.records_before_;
    live_ = !b_.data_ended_ && first_ < b_.job_.pels;
    have_turn_ = true;
  }

  // The buffer is full in the middle of a chunk: its place must be known now.
  void flush() {
    wait_turn();
    if (live_) b_.write_records(first_ + written_, out_bytes());
    written_ += used_;
    used_ = 0;
  }

  void finish_chunk(bool data_ends) {
    wait_turn();
    {
      std::lock_guard lock(b_.mutex_);
      if (live_) {
        b_.records_before_ = std::min<std::uint64_t>(first_ + written_ + used_, b_.job_.pels);
        b_.data_ended_ = data_ends;
        if (data_ends || b_.records_before_ == b_.job_.pels) b_.stop_ = true;
      }
      b_.turn_ = chunk_ + 1;
    }
    b_.turn_changed_.notify_all();
    if (live_) b_.write_records(first_ + written_, out_bytes());
  }

  std::span<const char> out_bytes() const { return {out_.get(), used_ * record_bytes}; }

  Banding& b_;
  std::size_t in_size_;
  std::unique_ptr<char[]> in_;  // read into before it is looked at: not zero-filled
  std::size_t out_capacity_;    // records
  std::unique_ptr<char[]> out_;
  std::vector<std::int64_t> values_;  // records of a line that runs past the chunk

  std::uint64_t chunk_ = 0;
  bool have_turn_ = false;
  bool live_ = false;          // the chunk's records belong in the image file
  std::uint64_t first_ = 0;    // the chunk's first record, once its turn has come
  std::uint64_t written_ = 0;  // records of the chunk already written
  std::size_t used_ = 0;       // records in the buffer
};

// Runs work on up to `threads` helper threads, or on this thread alone when one is asked
// for or none can start.
template <class F>
void on_threads(unsigned threads, F work) {
  std::vector<std::thread> helpers;
  for (unsigned i = 0; i < threads && threads > 1; ++i) {
    try {
      helpers.push_back(start_worker(work));
    } catch (const std::system_error&) {
      break;
    }
  }
  if (helpers.empty()) work();
  for (std::thread& t : helpers) t.join();
}

unsigned thread_count(const ParallelBanding& job) {
  if (job.threads != 0) return job.threads;
  return std::max(1u, std::thread::hardware_concurrency());
}

void Banding::read_chunks() {
  // No more workers than chunks: the others would start only to find nothing left.
  const unsigned threads =
      static_cast<unsigned>(std::min<std::uint64_t>(thread_count(job_), chunk_count_));
  on_threads(threads, [this] { ChunkWorker(*this).run(); });
}

void Banding::fill_after_the_data() {
  // Every record after the end of the data is empty: the colour of a count of 0.
  if (failed_ || records_before_ >= job_.pels) return;
  const std::size_t block_records = std::max<std::size_t>(chunk_bytes_, 64);
  std::vector<char> block(block_records * record_bytes);
  for (std::size_t i = 0; i < block_records; ++i) {
    block[i * record_bytes] = colour(0);
    block[i * record_bytes + 1] = '\r';
    block[i * record_bytes + 2] = '\n';
  }
  const std::uint64_t first = records_before_;
  const std::uint64_t blocks = (job_.pels - first + block_records - 1) / block_records;
  std::atomic<std::uint64_t> next{0};
  on_threads(static_cast<unsigned>(std::min<std::uint64_t>(thread_count(job_), blocks)), [&] {
    for (std::uint64_t i; !failed_ && (i = next.fetch_add(1)) < blocks;) {
      write_records(first + i * block_records, block);
    }
  });
}

}  // namespace

bool can_band_in_parallel(int count_fd, int image_fd) {
  struct stat counts {
  }, image{};
  return ::fstat(count_fd, &counts) == 0 && ::fstat(image_fd, &image) == 0 &&
         S_ISREG(counts.st_mode) && S_ISREG(image.st_mode);
}

bool band_in_parallel(const ParallelBanding& job, CountsFound* found) {
  if (job.pels == 0) return true;
  Banding banding(job);
  banding.read_chunks();
  if (found != nullptr) *found = {banding.records_read(), banding.read_error()};
  banding.fill_after_the_data();
  if (!banding.failed()) return true;
  // Leave the records that did reach the file, and nothing after a gap. A failed truncation
  // changes nothing: the write error is what gets reported.
  const int truncated = ::ftruncate(job.image_fd, static_cast<off_t>(banding.failed_at()));
  static_cast<void>(truncated);
  errno = banding.error();
  return false;
}

}  // namespace pel
