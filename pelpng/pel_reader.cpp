// SPDX-License-Identifier: MIT
#include "pel_reader.h"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "blocked_signals.h"

namespace pel {

// The feeding thread and the pool's tasks hold pool and numbers by reference and use fd directly,
// so all three must outlive the reading. The thread starts last, once queue_ and stop_fd_ are
// ready for it.
PelReader::PelReader(int fd, TaskPool& pool, const ColourNumbers& numbers, std::size_t block_bytes,
                     std::size_t blocks_ahead)
    : queue_(blocks_ahead) {
  // If this fails, stop_fd_ is -1, which BlockCutter takes as having nothing to wait for but the
  // data.
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // A new thread inherits its creator's signal mask, so the signals must be blocked before the
  // thread starts.
  const BlockedSignals blocked(signals_kept_from_threads());
  feeder_ = std::thread(
      [this, fd, &pool, &numbers, block_bytes] { feed(fd, pool, numbers, block_bytes); });
}

// Joins the feeding thread only. Tasks already in the pool are not waited for here, so what they
// refer to must last until they are done.
PelReader::~PelReader() {
  if (stop_fd_ >= 0) {
    const std::uint64_t one = 1;
    if (::write(stop_fd_, &one, sizeof one) < 0) {
      // An eventfd takes this write; without one, the queue's close still ends the thread
      // once its read returns.
    }
  }
  queue_.close();
  feeder_.join();
  // Closed only after the join, because until then the thread may still be polling it.
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

void PelReader::feed_at_offsets(int fd, std::uint64_t start, std::uint64_t end, TaskPool& pool,
                                const ColourNumbers& numbers, std::size_t block_bytes) {
  // Blocks are numbered from start: from 0 to 2500 with blocks of 1000, k runs over 0, 1 and 2. An
  // empty range submits none. block_bytes must be above 0, or k would never reach the end.
  for (std::uint64_t k = 0; start + k * block_bytes < end; ++k) {
    const FileBlock block{fd, start, k, block_bytes};
    // The futures are queued in file order, so the tasks may finish in any order without mixing up
    // the pels.
    if (!queue_.push(
            {pool.submit([block, &numbers] { return read_file_block(block, numbers); })})) {
      return;
    }
  }
  queue_.push({});  // the end of the file
}

// A regular file is read from the descriptor's present offset, not from byte 0. Anything else, or
// an offset past the end, goes through BlockCutter, which reads in turn.
void PelReader::feed(int fd, TaskPool& pool, const ColourNumbers& numbers,
                     std::size_t block_bytes) {
  struct stat info {};
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && at >= 0 && at <= info.st_size) {
    feed_at_offsets(fd, static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(info.st_size),
                    pool, numbers, block_bytes);
    return;
  }
  BlockCutter cutter(fd, block_bytes, stop_fd_);
  for (;;) {
    RecordBlock block;
    const bool more = cutter.next(block);
    if (cutter.stopped()) return;
    Item item;
    if (more) {
      item.block = pool.submit([b = std::make_shared<RecordBlock>(std::move(block)), &numbers] {
        return ReadBlock{parse_block(b->view(), numbers), 0};
      });
    }
    // next_block takes only values above 0 as an errno, so -1 here, like the 0 of the other path,
    // is a plain end.
    if (!more) item.read_error = cutter.error() != 0 ? cutter.error() : -1;
    if (!queue_.push(std::move(item)) || !more) return;
  }
}

// Loops because a block can hold no records at all, as when one long line runs right through it.
bool PelReader::next_block() {
  while (!data_ended_ && taken_ == current_.records) {
    std::optional<Item> item = queue_.pop();
    if (!item) {
      data_ended_ = true;
      break;
    }
    if (!item->block.valid()) {  // the end of the file, or a failed read
      if (item->read_error > 0) error_ = item->read_error;
      data_ended_ = true;
      break;
    }
    // Waits for the task if it is still at work, and throws here whatever the task threw.
    ReadBlock read = item->block.get();
    if (read.error != 0) {
      error_ = read.error;
      data_ended_ = true;
      current_ = {};
      taken_ = 0;
      break;
    }
    current_ = std::move(read.parsed);
    taken_ = 0;
    // The records before a Ctrl-Z still count; after them, nothing does.
    if (current_.data_ends) {
      data_ended_ = true;
      if (current_.records > 0) return true;
    }
  }
  return taken_ < current_.records;
}

// Must come before any other read, as first_values holds whole values for the first two records of
// a block only. A missing record leaves 0: a file with the single record 320 gives 320 x 0.
std::optional<PictureSize> PelReader::read_size() {
  std::int64_t values[2] = {};
  for (std::int64_t& value : values) {
    if (next_block()) {
      // The first two records of the file are among the first two of their blocks.
      value = taken_ < 2 ? current_.first_values[taken_] : 0;
      ++taken_;
    }
    if (error_ != 0) return std::nullopt;
  }
  return PictureSize{values[0], values[1]};
}

// With 30 records left in the current block and 500 in the next, n = 100 appends runs of 30 and
// 70. When it returns false, the runs appended so far stay in the vector.
bool PelReader::read_runs(std::size_t n, std::vector<ColourRun>& runs) {
  while (n > 0) {
    if (!next_block()) {
      if (error_ != 0) return false;
      runs.push_back({nullptr, 0, n});  // the data has ended: all 0
      return true;
    }
    const std::size_t count = std::min(n, current_.records - taken_);
    runs.push_back({current_.colours, taken_, count});
    taken_ += count;
    n -= count;
  }
  return true;
}

// Collects the runs first, so out is untouched when a read fails.
bool PelReader::read_colours(std::span<std::uint8_t> out) {
  std::vector<ColourRun> runs;
  if (!read_runs(out.size(), runs)) return false;
  copy_runs(runs, out.data());
  return true;
}

// out needs room for the sum of the runs' counts.
void copy_runs(const std::vector<ColourRun>& runs, std::uint8_t* out) {
  for (const ColourRun& run : runs) {
    if (run.colours) {
      std::memcpy(out, run.colours.get() + run.from, run.count);
    } else {
      std::memset(out, 0, run.count);
    }
    out += run.count;
  }
}

}  // namespace pel
