// SPDX-License-Identifier: MIT
#include "parallel_banding.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "band_table.h"
#include "early_writeback.h"
#include "record_chunks.h"
#include "record_file.h"
#include "worker_thread.h"

namespace pel {
namespace {

constexpr std::size_t record_bytes = 3;  // a colour code, CR, LF
// Bytes readable after the data in the input buffer, so that the last record can be
// looked at eight bytes at a time.
constexpr std::size_t read_slack = 16;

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

constexpr std::uint64_t ones = 0x0101010101010101;

// The eight bytes at p, the first in the lowest bits.
inline std::uint64_t load_little(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// One bit for each of the eight bytes of w that is a line feed, bit i for byte i.
inline std::uint64_t line_feed_bits(std::uint64_t w) {
  const std::uint64_t x = w ^ (0x0A * ones);
  // The top bit of a byte set exactly where x's byte is zero: no carry crosses a byte.
  const std::uint64_t zero = ~(((x & (0x7F * ones)) + 0x7F * ones) | x) & (0x80 * ones);
  // The eight top bits gathered into the top byte, byte i's at bit 56 + i.
  return ((zero >> 7) * 0x0102040810204080) >> 56;
}

// The line feeds among the 64 bytes at p.
inline std::uint64_t line_feed_mask(const char* p) {
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 8; ++i) {
    mask |= line_feed_bits(load_little(p + 8 * i)) << (8 * i);
  }
  return mask;
}

// The value of the line of `length` bytes at p (at least 8 readable) when it is one to four
// digits and CR LF, the record pelgrind writes; false for any other line, which the plain
// reader then reads.
inline bool read_count_line(const char* p, std::size_t length, std::uint32_t& value) {
  if (length - 3 > 3) return false;  // below 3 bytes too, by wrapping round
  const std::size_t digits = length - 2;
  const std::uint64_t w = load_little(p);
  const unsigned bits = static_cast<unsigned>(digits * 8);
  if (((w >> bits) & 0xFF) != '\r') return false;
  // A byte outside '0'..'9' sets its top bit in one of the two terms; the digits before the
  // first such byte make no carry or borrow, so its own top bit is right.
  const std::uint64_t outside = ((w + 0x46 * ones) | (w - 0x30 * ones)) & (0x80 * ones);
  if ((outside & ((std::uint64_t{1} << bits) - 1)) != 0) return false;
  // The digits, first in the lowest byte, moved to the top as if led by zeros, then summed
  // pairwise: two digits per 16 bits, all four in 32.
  std::uint64_t v = ((w - 0x30 * ones) << (64 - bits)) >> 32;
  v = (v * 10 + (v >> 8)) & 0x00FF00FF;
  v = (v * 100 + (v >> 16)) & 0xFFFF;
  value = static_cast<std::uint32_t>(v);
  return true;
}

// A chunk's colour records, and how far the image file has taken them. The worker fills
// it; the writer empties it, in chunk order.
struct Slot {
  std::unique_ptr<char[]> out;      // written before it is read: not zero-filled
  std::size_t used = 0;             // records in out
  std::uint64_t chunk = 0;          // the chunk it holds
  bool taken = false;               // a worker fills it for `chunk`
  bool full = false;                // out is full and waits for the writer to empty it
  bool done = false;                // every record of the chunk is in
  bool data_ends = false;           // the data ends in the chunk
  std::condition_variable emptied;  // the writer emptied it, or the run stops: its worker waits
};

// The state the workers and the writer share. Workers take chunks in order, each into the
// slot of its number; the writer writes the slots in chunk order, one write at a time,
// from this thread: the file system serialises writes into one file anyway, and threads
// that met there spun on its lock.
class Banding {
 public:
  Banding(const ParallelBanding& job, EarlyWriteback* writeback)
      : job_(job), writeback_(writeback) {
    chunk_bytes_ = std::max<std::size_t>(job.chunk_bytes, 1);
    struct stat info {};
    file_bytes_ = ::fstat(job.count_fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    chunk_count_ = (file_bytes_ + chunk_bytes_ - 1) / chunk_bytes_;
    for (std::size_t n = 0; n < histogram_slots; ++n) {
      record_of_[n] = colour_record(
          static_cast<char>('0' + colour_code(static_cast<std::int64_t>(n), job.boundaries)));
    }
    // Records of three bytes or more give as many bytes: such a chunk fits at once, and
    // chunks of shorter lines are written in parts. No buffer is larger than the file.
    const std::size_t read_bytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk_bytes_, file_bytes_));
    in_size_ = read_bytes + 1;
    out_capacity_ = std::max<std::size_t>(read_bytes / 2, 64);
  }

  // The record of a colour code as four bytes: the three, and one the next record covers.
  static std::uint32_t colour_record(char colour) {
    const char bytes[4] = {colour, '\r', '\n', 0};
    std::uint32_t r;
    std::memcpy(&r, bytes, sizeof r);
    return r;
  }
  std::uint32_t record(std::int64_t n) const {
    return n >= 0 && n < histogram_slots
               ? record_of_[static_cast<std::size_t>(n)]
               : colour_record(static_cast<char>('0' + colour_code(n, job_.boundaries)));
  }

  void run();
  void fill_after_the_data();
  std::uint64_t records_read() const { return records_; }
  int read_error() const { return read_error_.load(); }
  bool failed() const { return failed_; }
  int error() const { return error_; }
  std::uint64_t failed_at() const { return failed_at_; }

 private:
  friend class ChunkWorker;

  void write_chunks();
  // After a write: whether anything more is wanted.
  void stop_after(bool data_ends) {
    if (failed_ || records_ >= job_.pels || data_ends) stop_ = true;
  }
  // Writes records into the image file from record records_ on, none past the last pel.
  void write_records(std::span<const char> bytes);

  const ParallelBanding& job_;
  EarlyWriteback* writeback_;  // told what is written, or null
  std::size_t chunk_bytes_ = 1;
  std::uint64_t file_bytes_ = 0;
  std::uint64_t chunk_count_ = 0;
  std::size_t in_size_ = 1;        // bytes of a worker's input buffer
  std::size_t out_capacity_ = 64;  // records in a slot
  std::uint32_t record_of_[histogram_slots] = {};

  std::atomic<std::uint64_t> next_chunk_{0};
  std::atomic<bool> stop_{false};  // no further chunk can matter
  std::atomic<int> read_error_{0};

  std::mutex mutex_;
  std::condition_variable filled_;  // a slot became full or done: the writer waits
  std::unique_ptr<Slot[]> slots_;
  std::size_t slot_count_ = 0;
  std::uint64_t chunks_written_ = 0;  // chunk k may have slot k % slots_ below this + slots_

  // The writer's own.
  std::uint64_t records_ = 0;  // records written, at most job_.pels
  bool failed_ = false;
  std::uint64_t failed_at_ = 0;
  int error_ = 0;
};

// How often a worker that waits for a free slot looks again. The writer does not wake it:
// waking a sleeping thread took 7 % of the writer's time at 16384 x 10240 (15-core AMD
// EPYC), and a worker waits only when the workers are ahead of the writer, with chunks
// classified for the next milliseconds in the other slots.
constexpr auto slot_poll = std::chrono::microseconds(200);

// One worker's input buffer and the chunk it is reading.
class ChunkWorker {
 public:
  // A direct worker writes its records itself, as the only thread.
  explicit ChunkWorker(Banding& banding, bool direct = false)
      : b_(banding),
        direct_(direct),
        in_size_(banding.in_size_),
        in_(new char[in_size_ + read_slack]) {}

  void run() {
    while (!b_.stop_.load()) {
      const std::uint64_t k = b_.next_chunk_.fetch_add(1);
      if (k >= b_.chunk_count_) break;
      if (!take_slot(k)) break;
      read_chunk(k);
    }
  }

 private:
  // Waits until the slot of chunk k is free, that is the writer is done with the chunk
  // that used it before; false when nothing more is wanted.
  bool take_slot(std::uint64_t k) {
    const std::size_t slots = b_.slot_count_;
    slot_ = &b_.slots_[k % slots];
    std::unique_lock lock(b_.mutex_);
    while (!(k < b_.chunks_written_ + slots || b_.stop_.load())) {
      slot_->emptied.wait_for(lock, slot_poll);
    }
    if (b_.stop_.load()) return false;
    slot_->used = 0;
    slot_->chunk = k;
    slot_->taken = true;
    slot_->full = slot_->done = slot_->data_ends = false;
    if (slot_->out == nullptr) slot_->out.reset(new char[b_.out_capacity_ * record_bytes + 1]);
    out_ = slot_->out.get();
    used_ = 0;
    return true;
  }

  void read_chunk(std::uint64_t k) {
    const std::uint64_t from = k * b_.chunk_bytes_;
    const std::uint64_t to = std::min<std::uint64_t>(from + b_.chunk_bytes_, b_.file_bytes_);
    const std::uint64_t read_from = k == 0 ? 0 : from - 1;
    const std::size_t wanted = static_cast<std::size_t>(to - read_from);
    const std::size_t got =
        read_at(b_.job_.count_fd, std::span<char>(in_.get(), wanted), read_from, b_.read_error_);
    std::memset(in_.get() + got, 0, read_slack);
    const std::span<const char> window(in_.get(), got);
    const std::size_t start = k == 0 ? 0 : first_line_start(window);

    const ChunkLines chunk = split_chunk(window.subspan(std::min(start, got)));
    put_lines(chunk.lines);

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

  // Every record of lines, which start at a line start and end at a line end or at the
  // data's end. Lines as pelgrind writes them are classified in place, the line feeds of 64
  // bytes found at once; any other line goes through the plain reader.
  void put_lines(std::span<const char> lines) {
    const char* p = lines.data();
    const std::size_t size = lines.size();
    std::size_t start = 0;  // of the next line
    // Kept in locals: the records written through a char pointer could alias the members.
    const std::uint32_t* const record_of = b_.record_of_;
    const std::size_t capacity = b_.out_capacity_;
    const auto put_feeds = [&](std::size_t base, std::uint64_t feeds) {
      if (capacity - used_ < 64) flush();
      char* const out = out_;
      std::size_t n = used_;
      std::size_t from = start;
      while (feeds != 0) {
        const std::size_t end = base + static_cast<std::size_t>(std::countr_zero(feeds));
        feeds &= feeds - 1;
        std::uint32_t value;
        if (read_count_line(p + from, end + 1 - from, value)) {
          const std::uint32_t r = value < histogram_slots ? record_of[value] : b_.record(value);
          std::memcpy(out + n * record_bytes, &r, sizeof r);
          ++n;
          from = end + 1;
          continue;
        }
        used_ = n;
        put_plain(lines.subspan(from, end + 1 - from));
        if (capacity - used_ < 64) flush();
        n = used_;
        from = end + 1;
      }
      start = from;
      used_ = n;
    };
    std::size_t base = 0;
    for (; base + 64 <= size; base += 64) put_feeds(base, line_feed_mask(p + base));
    std::uint64_t feeds = 0;
    for (std::size_t i = base; i < size; ++i) feeds |= std::uint64_t{p[i] == '\n'} << (i - base);
    put_feeds(base, feeds);
    // A last line without a line end, where the data ends.
    if (start < size) put_plain(lines.subspan(start));
  }

  void put_plain(std::span<const char> line) {
    RecordReader reader(line);
    while (!reader.ended()) put(reader.next_record().value);
  }

  void put(std::int64_t n) {
    if (used_ == b_.out_capacity_) flush();
    const std::uint32_t r = b_.record(n);
    std::memcpy(out_ + used_ * record_bytes, &r, sizeof r);
    ++used_;
  }
  void put_values() {
    for (std::int64_t n : values_) put(n);
    values_.clear();
  }

  // The buffer is full in the middle of a chunk: hands it to the writer and waits until it
  // is written.
  void flush() {
    if (direct_) {
      b_.write_records(std::span<const char>(out_, used_ * record_bytes));
      b_.stop_after(false);
      used_ = 0;
      return;
    }
    std::unique_lock lock(b_.mutex_);
    slot_->used = used_;
    slot_->full = true;
    b_.filled_.notify_one();
    slot_->emptied.wait(lock, [&] { return !slot_->full || b_.stop_.load(); });
    used_ = 0;
  }

  void finish_chunk(bool data_ends) {
    if (direct_) {
      b_.write_records(std::span<const char>(out_, used_ * record_bytes));
      b_.stop_after(data_ends);
      slot_->taken = false;
      ++b_.chunks_written_;
      return;
    }
    {
      std::lock_guard lock(b_.mutex_);
      slot_->used = used_;
      slot_->done = true;
      slot_->data_ends = data_ends;
    }
    b_.filled_.notify_one();
  }

  Banding& b_;
  bool direct_;
  std::size_t in_size_;
  std::unique_ptr<char[]> in_;        // read into before it is looked at: not zero-filled
  std::vector<std::int64_t> values_;  // records of a line that runs past the chunk
  Slot* slot_ = nullptr;
  char* out_ = nullptr;
  std::size_t used_ = 0;  // records in out_
};

void Banding::write_records(std::span<const char> bytes) {
  if (failed_ || records_ >= job_.pels) return;
  const std::uint64_t room = (job_.pels - records_) * record_bytes;
  if (bytes.size() > room) bytes = bytes.first(static_cast<std::size_t>(room));
  const std::uint64_t offset = job_.first_offset + records_ * record_bytes;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(job_.image_fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      failed_ = true;
      failed_at_ = offset + done;
      error_ = n < 0 ? errno : ENOSPC;
      return;
    }
  }
  records_ += bytes.size() / record_bytes;
  if (writeback_ != nullptr) writeback_->written_to(offset + done);
}

void Banding::write_chunks() {
  for (std::uint64_t k = 0; k < chunk_count_; ++k) {
    Slot& slot = slots_[k % slot_count_];
    bool ends = false;
    for (;;) {
      std::unique_lock lock(mutex_);
      filled_.wait(lock, [&] { return slot.taken && slot.chunk == k && (slot.full || slot.done); });
      const bool done = slot.done;
      ends = slot.data_ends;
      const std::span<const char> bytes(slot.out.get(), slot.used * record_bytes);
      lock.unlock();
      write_records(bytes);  // the worker waits, or has finished with the slot
      lock.lock();
      if (done) {
        slot.taken = false;
        ++chunks_written_;
      } else {
        slot.full = false;
      }
      stop_after(done && ends);
      lock.unlock();
      if (done) break;  // its next worker looks for it (slot_poll)
      slot.emptied.notify_all();
    }
    if (stop_.load()) break;
  }
  // Nothing more is read: a worker waiting for a slot gives up.
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  for (std::size_t i = 0; i < slot_count_; ++i) slots_[i].emptied.notify_all();
}

// Enough workers to keep the writer busy: at 16384 x 10240 on the 15-core AMD EPYC, with
// the image file laid out and written out early, banding took (medians of seven or
// eight interleaved runs) 0.237 s with four workers, 0.172 with six, 0.157 with seven,
// 0.149 with eight, 0.156 with ten and 0.188 with twelve, which only slowed the writes.
constexpr unsigned enough_workers = 8;

// Below this the flush at the end takes a few milliseconds, and laying out the file or a
// thread to start its writes sooner would cost as much as they save.
constexpr std::uint64_t large_image_bytes = std::uint64_t{16} << 20;

// Has the file system set aside the blocks of the colour records at once, so that each
// page written takes none of its own (at 16384 x 10240 on ext4, the 15-core AMD EPYC:
// banding 0.186 s against 0.201, medians of eight). The size stays what the writes make
// it. Where it cannot be done (EOPNOTSUPP) or not all of it (ENOSPC), the writes take their
// blocks as they go, as without it. Not in memory, where it would clear every page before
// it is written.
void lay_out(const ParallelBanding& job) {
  struct statfs fs {};
  if (::fstatfs(job.image_fd, &fs) != 0 || fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC) {
    return;
  }
  const int laid_out =
      ::fallocate(job.image_fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(job.first_offset),
                  static_cast<off_t>(job.pels * record_bytes));
  static_cast<void>(laid_out);
}

unsigned thread_count(const ParallelBanding& job) {
  if (job.threads != 0) return job.threads;
  return std::clamp(std::thread::hardware_concurrency(), 1u, enough_workers);
}

void Banding::run() {
  if (chunk_count_ == 0) return;
  // No more workers than chunks: the others would start only to find nothing left.
  const unsigned wanted =
      static_cast<unsigned>(std::min<std::uint64_t>(thread_count(job_), chunk_count_));
  // Two slots a worker: one filled while the writer empties the other.
  slot_count_ = std::size_t{wanted} * 2;
  slots_ = std::make_unique<Slot[]>(slot_count_);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < wanted; ++i) {
    try {
      workers.push_back(start_worker([this] { ChunkWorker(*this).run(); }));
    } catch (const std::system_error&) {
      break;
    }
  }
  if (workers.empty()) {
    // No thread could start: this thread reads and writes in turn.
    ChunkWorker(*this, true).run();
    return;
  }
  write_chunks();
  for (std::thread& t : workers) t.join();
}

void Banding::fill_after_the_data() {
  // Every record after the end of the data is empty: the colour of a count of 0.
  if (failed_ || records_ >= job_.pels) return;
  const std::size_t block_records = std::max<std::size_t>(chunk_bytes_, 64);
  std::vector<char> block(block_records * record_bytes + 1);
  const std::uint32_t r = record(0);
  for (std::size_t i = 0; i < block_records; ++i) {
    std::memcpy(block.data() + i * record_bytes, &r, sizeof r);
  }
  block.pop_back();
  while (!failed_ && records_ < job_.pels) write_records(block);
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
  // The disk takes the picture while it is written, where it is large enough for that to
  // matter.
  std::optional<EarlyWriteback> writeback;
  if (job.pels * record_bytes >= large_image_bytes) {
    lay_out(job);
    writeback.emplace(job.image_fd);
  }
  Banding banding(job, writeback ? &*writeback : nullptr);
  banding.run();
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
