// SPDX-License-Identifier: MIT
#include "line_pipeline.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

#include "escape_time.h"
#include "fast_kernel.h"
#include "record_file.h"
#include "worker_thread.h"

namespace pel {
namespace {

// About this many pels make one chunk: enough for the kernel's lanes to stay busy to the
// end of it, few enough that the chunks share out evenly.
constexpr std::size_t chunk_pels = 8192;

// Chunks each worker may be ahead of the thread that takes the lines, and the most memory
// the chunks in flight may hold. The slack is what keeps the workers busy while that
// thread, or the count file's writer, waits for a processor of its own: with 4 chunks
// each (about a millisecond of work) the scan on all 15 processors of a busy 15-core AMD
// EPYC ran at 0.49-0.61 of the kernel's own speed-up, with 16 at 0.50-0.81.
constexpr std::size_t chunks_ahead_per_worker = 16;
constexpr std::size_t window_bytes = std::size_t{16} << 20;

// Pels each scan thread must have to itself for starting it to pay, about a millisecond of
// computing in a typical region. With a share of 131072 pels, 640 x 400 took 1.3 times as
// long on 15 processors, and 320 x 200 is no faster on three threads than on one (15-core
// AMD EPYC).
constexpr std::uint64_t pels_per_thread = std::uint64_t{1} << 15;

// A chunk is late once the workers have computed this many chunks a worker after it since
// it was taken: its worker has lost its processor, and the thread that takes the lines
// computes it again instead of waiting. Chunks next to each other take about as long.
constexpr std::size_t late_after_per_worker = 2;

// Spare buffers for the chunks computed again; one is taken for each late chunk until the
// late worker gives its own back.
constexpr std::size_t spare_buffers = 4;

// Lines this wide are tallied by the workers: a tally (2 KB) is then much smaller than the
// line. Narrower lines are tallied by the thread that takes them, when it takes them.
constexpr std::size_t tally_width = 1024;

}  // namespace

Kernel built_kernel() {
#ifdef PELGRIND_PLAIN_KERNEL
  return Kernel::plain;
#else
  return Kernel::fast;
#endif
}

BlockKernel* block_kernel(Kernel kernel) {
  return kernel == Kernel::fast ? escape_counts_fast : escape_counts_reference;
}

unsigned machine_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned scan_threads(const ScanRegion& region, unsigned available) {
  const std::uint64_t width = region.xdots > 0 ? static_cast<std::uint64_t>(region.xdots) : 0;
  const std::uint64_t height = region.ydots > 0 ? static_cast<std::uint64_t>(region.ydots) : 0;
  const std::uint64_t wanted = std::max<std::uint64_t>(1, width * height / pels_per_thread);
  return static_cast<unsigned>(std::min<std::uint64_t>(std::max(1u, available), wanted));
}

std::size_t chunk_lines(const ScanRegion& region, unsigned threads) {
  const std::size_t width = region.xdots > 0 ? static_cast<std::size_t>(region.xdots) : 0;
  const std::size_t height = region.ydots > 0 ? static_cast<std::size_t>(region.ydots) : 0;
  const std::size_t lines = std::max<std::size_t>(1, chunk_pels / std::max<std::size_t>(1, width));
  // Enough chunks for every thread to get several.
  if (threads <= 1) return lines;
  return std::min(lines, std::max<std::size_t>(1, height / (std::size_t{threads} * 8)));
}

LinePipeline::LinePipeline(const ScanRegion& region, unsigned threads, Kernel kernel,
                           LineOutput output, std::size_t kept_lines)
    : region_(region), kernel_(block_kernel(kernel)), output_(output), kept_(kept_lines > 0) {
  width_ = region.xdots > 0 ? static_cast<std::size_t>(region.xdots) : 0;
  height_ = region.ydots > 0 ? static_cast<std::size_t>(region.ydots) : 0;
  const std::size_t threads_wanted = std::max(1u, threads);

  chunk_lines_ = chunk_lines(region, threads);
  chunks_ = (height_ + chunk_lines_ - 1) / chunk_lines_;

  pel_imag_.resize(width_);
  for (std::size_t x = 0; x < width_; ++x) pel_imag_[x] = pel_imag(region, static_cast<int>(x));

  const std::size_t wanted_workers =
      threads_wanted > 1 && chunks_ > 1 ? std::min(threads_wanted, chunks_) : 0;
  // Counts and records take at most 2 + count_record_bytes bytes a pel; at least two
  // chunks a worker, whatever the size.
  const std::size_t chunk_bytes =
      chunk_lines_ * std::max<std::size_t>(1, width_) * (sizeof(std::int16_t) + count_record_bytes);
  const std::size_t affordable = std::max(wanted_workers * 2, window_bytes / chunk_bytes);
  // The kept lines take slots of their own, and so does the chunk the next line is in:
  // the workers' slack stays whole however many lines the caller keeps.
  const std::size_t kept_chunks = kept_ ? (kept_lines + chunk_lines_ - 1) / chunk_lines_ + 1 : 0;
  window_ = std::min(
      std::min(std::max<std::size_t>(1, wanted_workers * chunks_ahead_per_worker), affordable) +
          kept_chunks,
      std::max<std::size_t>(1, chunks_));
  // Every record of a count fits count_record_bytes; the last one's writer needs room for
  // the longest record any value may write.
  record_bytes_ = output_ == LineOutput::records
                      ? width_ * count_record_bytes + RecordWriter::max_record_bytes
                      : 0;
  // Besides a buffer for each slot, a few spare ones for the chunks this thread computes
  // again when a worker is late with them.
  const std::size_t spares = wanted_workers > 0 ? spare_buffers : 0;
  const std::size_t buffers = window_ + spares;
  counts_.reset(new std::int16_t[buffers * chunk_lines_ * width_]);
  records_.reset(new char[buffers * chunk_lines_ * record_bytes_]);
  record_length_.resize(buffers * chunk_lines_);
  if (output_ == LineOutput::records) {
    if (width_ >= tally_width) {
      tally_.resize(buffers * chunk_lines_ * histogram_slots);
    } else {
      line_tally_.resize(histogram_slots);
    }
  }
  slot_chunk_.assign(window_, -1);
  slot_buffer_.resize(window_);
  for (std::size_t slot = 0; slot < window_; ++slot) slot_buffer_[slot] = slot;
  spare_buffers_.reserve(spares);  // no allocation under the lock later
  for (std::size_t b = window_; b < buffers; ++b) spare_buffers_.push_back(b);
  late_after_ = std::max<std::size_t>(1, wanted_workers * late_after_per_worker);
  wait_ahead_ = wanted_workers;
  reals_.resize(chunk_lines_);

  // The first worker starts the others, then computes: this thread goes on to take the
  // lines at once. One thread starting them all in a row is quicker than each starting the
  // next: on a busy machine a new thread can wait milliseconds for a processor, and in a
  // chain every such wait delays all the workers after it.
  if (wanted_workers > 0) {
    workers_.reserve(wanted_workers - 1);
    try {
      first_worker_ = start_worker([this, wanted_workers] { start_then_work(wanted_workers - 1); });
    } catch (const std::system_error&) {
      // No thread to spare: the caller computes the lines.
    }
  }
  if (!first_worker_.joinable()) all_started_ = true;
}

LinePipeline::~LinePipeline() {
  std::unique_lock lock(mutex_);
  stop_ = true;
  space_.notify_all();
  started_.wait(lock, [&] { return all_started_; });  // no worker starts another any more
  lock.unlock();
  if (first_worker_.joinable()) first_worker_.join();
  for (std::thread& w : workers_) w.join();
}

std::size_t LinePipeline::workers() {
  std::unique_lock lock(mutex_);
  started_.wait(lock, [&] { return all_started_; });
  return first_worker_.joinable() ? workers_.size() + 1 : 0;
}

void LinePipeline::start_then_work(std::size_t more) {
  for (std::size_t i = 0; i < more; ++i) {
    std::unique_lock lock(mutex_);
    if (stop_) break;
    lock.unlock();
    try {
      std::thread next = start_worker([this] { work(); });
      lock.lock();
      workers_.push_back(std::move(next));  // room reserved: no allocation here
    } catch (const std::system_error&) {
      break;  // fewer threads than asked for still do the work
    }
  }
  {
    // Set only once every worker started is in workers_, so that the destructor, which
    // waits for it, joins them all.
    std::lock_guard lock(mutex_);
    all_started_ = true;
  }
  started_.notify_all();
  work();
}

void LinePipeline::wake_workers() {
  woken_at_ = released_;
  space_.notify_all();
}

void LinePipeline::release(std::size_t lines) {
  // Without workers a slot is reused only in next_line.
  if (!kept_ || !first_worker_.joinable()) return;
  std::lock_guard lock(mutex_);
  released_ = std::max(released_, lines / chunk_lines_);
  // Workers that found the window full are woken a quarter of the window at a time, not
  // one slot at a time: each wake-up is a system call on the thread that commits the
  // lines, which the whole scan waits for.
  if (released_ >= woken_at_ + std::max<std::size_t>(1, window_ / 4)) wake_workers();
}

void LinePipeline::compute(std::size_t chunk, std::size_t buffer, std::vector<double>& reals) {
  const std::size_t first = chunk * chunk_lines_;
  const std::size_t lines = std::min(chunk_lines_, height_ - first);
  for (std::size_t i = 0; i < lines; ++i) {
    reals[i] = line_real(region_, static_cast<int>(first + i));
  }
  kernel_(std::span<const double>(reals.data(), lines), pel_imag_,
          std::span<std::int16_t>(counts_of(line_index(buffer, 0)), lines * width_), nullptr);
  // The records too, so that writing a line's records is a copy.
  for (std::size_t i = 0; i < lines && output_ == LineOutput::records; ++i) {
    const std::size_t line = line_index(buffer, i);
    const std::int16_t* counts = counts_of(line);
    char* text = records_of(line);
    char* end = text;
    for (std::size_t x = 0; x < width_; ++x) end += RecordWriter::put_record(end, counts[x]);
    record_length_[line] = static_cast<std::size_t>(end - text);
    if (!tally_.empty()) tally_line(counts, tally_of(line));
  }
}

void LinePipeline::tally_line(const std::int16_t* counts, std::uint16_t* tally) const {
  // At most 32767 pels a line: every tally fits 16 bits.
  std::fill(tally, tally + histogram_slots, std::uint16_t{0});
  for (std::size_t x = 0; x < width_; ++x) ++tally[static_cast<std::size_t>(counts[x])];
}

void LinePipeline::work() {
  std::vector<double> reals(chunk_lines_);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_ || next_claim_ >= chunks_) return;
    if (next_claim_ >= released_ + window_) {
      space_.wait(lock);
      continue;
    }
    const std::size_t chunk = next_claim_++;
    const std::size_t buffer = slot_buffer_[chunk % window_];
    lock.unlock();
    compute(chunk, buffer, reals);
    lock.lock();
    publish(chunk, buffer);
  }
}

void LinePipeline::publish(std::size_t chunk, std::size_t buffer) {
  const std::size_t slot = chunk % window_;
  if (slot_chunk_[slot] >= static_cast<std::int64_t>(chunk)) {
    // Computed twice, and the other copy came first: it stays, this buffer is spare.
    spare_buffers_.push_back(buffer);
  } else {
    slot_chunk_[slot] = static_cast<std::int64_t>(chunk);
    slot_buffer_[slot] = buffer;
    ++published_;
  }
  if (taker_waiting_ && taker_may_go()) ready_.notify_one();
}

bool LinePipeline::taker_may_go() const {
  const auto here = [&](std::size_t chunk) {
    return slot_chunk_[chunk % window_] == static_cast<std::int64_t>(chunk);
  };
  // Every chunk before the awaited one has been published, so published_ - awaited_ of
  // those after it are.
  const bool late = published_ >= awaited_ + late_after_;
  if (here(awaited_)) return here(awaited_last_) || late;
  return late && !spare_buffers_.empty();
}

void LinePipeline::await(std::size_t chunk) {
  const std::size_t slot = chunk % window_;
  std::unique_lock lock(mutex_);
  if (!kept_) released_ = chunk;  // the lines of every earlier chunk have been taken
  // Workers that found the window full are woken a quarter of the window at a time, as in
  // release(); but at once when the chunk this thread waits for is not even claimed.
  if (released_ >= woken_at_ + std::max<std::size_t>(1, window_ / 4) || chunk >= next_claim_) {
    wake_workers();
  }
  // Computes the chunk here, into buffer, with the lock let go meanwhile.
  const auto compute_here = [&](std::size_t buffer) {
    lock.unlock();
    compute(chunk, buffer, reals_);
    lock.lock();
    publish(chunk, buffer);
  };
  while (slot_chunk_[slot] != static_cast<std::int64_t>(chunk)) {
    if (chunk == next_claim_) {
      // No worker has taken it yet (they are starting, or were woken and have not run):
      // computing it here saves waiting for them.
      ++next_claim_;
      compute_here(slot_buffer_[slot]);
    } else if (published_ >= chunk + late_after_ && !spare_buffers_.empty()) {
      // The workers have computed many chunks after this one since it was taken: its
      // worker has lost its processor. Rather than wait, possibly for milliseconds, with
      // every thread behind this one, compute it again into a spare buffer; the copy done
      // first is kept. Both copies are the same: the kernel's counts depend only on the pels.
      const std::size_t buffer = spare_buffers_.back();
      spare_buffers_.pop_back();
      compute_here(buffer);
    } else {
      // Woken once a few chunks are there, not for every one: each wake-up takes a
      // processor from a worker.
      awaited_ = chunk;
      awaited_last_ = std::min({chunk + wait_ahead_, chunks_ - 1, released_ + window_ - 1});
      if (awaited_last_ >= next_claim_) wake_workers();
      taker_waiting_ = true;
      ready_.wait(lock, [&] { return taker_may_go(); });
      taker_waiting_ = false;
    }
  }
  taken_buffer_ = slot_buffer_[slot];
}

ScannedLine LinePipeline::next_line() {
  if (next_ >= height_) return {};
  const std::size_t y = next_++;
  const std::size_t chunk = y / chunk_lines_;
  const std::size_t row = y - chunk * chunk_lines_;
  if (row == 0) {
    if (!first_worker_.joinable()) {
      taken_buffer_ = chunk % window_;
      compute(chunk, taken_buffer_, reals_);
    } else {
      await(chunk);
    }
  }
  const std::size_t line = line_index(taken_buffer_, row);
  std::span<const std::uint16_t> tally;
  if (!tally_.empty()) {
    tally = std::span<const std::uint16_t>(tally_of(line), histogram_slots);
  } else if (!line_tally_.empty()) {
    tally_line(counts_of(line), line_tally_.data());
    tally = line_tally_;
  }
  return {std::span<const std::int16_t>(counts_of(line), width_),
          std::span<const char>(records_of(line), record_length_[line]), tally};
}

}  // namespace pel
