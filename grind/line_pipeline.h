// SPDX-License-Identifier: MIT
// Lines of the picture computed on worker threads ahead of the one thread that takes them,
// strictly in order, with a bounded window of lines in flight.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "count_range.h"
#include "escape_time.h"
#include "scan_region.h"

namespace pel {

enum class Kernel { fast, plain };

// What each line comes with: its counts alone, or also its records and tally.
enum class LineOutput { counts, records };

// The kernel this program was built to scan with.
Kernel built_kernel();

// The block kernel that computes the lines.
BlockKernel* block_kernel(Kernel kernel);

// The processors this process may run on; at least 1.
unsigned machine_threads();

// The threads worth computing the region's lines on, out of `available`: one for a small
// picture, where starting threads costs more than they save, and one more for every
// further share of pels.
unsigned scan_threads(const ScanRegion& region, unsigned available);

// The lines of each chunk the threads take in turn, for a scan on `threads` threads.
std::size_t chunk_lines(const ScanRegion& region, unsigned threads);

// One line as the scan commits it: its counts, their records ready to append to the count
// file, and how many of its pels ended with each count (records and tally are empty when
// only the counts were asked for).
struct ScannedLine {
  std::span<const std::int16_t> counts;
  std::span<const char> records;
  std::span<const std::uint16_t> tally;
};

class LinePipeline {
 public:
  // threads: how many threads compute lines. With 1 the lines are computed on the caller's
  // thread when it asks for them; with more, that many workers compute ahead, but never
  // more workers than there are chunks of lines to share out.
  // kept_lines: with 0, a line is valid until the next call. With more, the caller may keep
  // up to that many lines it has taken, besides the one it takes, and says with release()
  // when it is done with them: the lines' records can then be written from where they lie.
  LinePipeline(const ScanRegion& region, unsigned threads, Kernel kernel,
               LineOutput output = LineOutput::records, std::size_t kept_lines = 0);
  // Stops the workers; lines computed beyond the last one taken are discarded.
  ~LinePipeline();
  LinePipeline(const LinePipeline&) = delete;
  LinePipeline& operator=(const LinePipeline&) = delete;

  // The next line, pel 0 first, valid until the next call, or with kept lines until it is
  // released (a tally made for a narrow line only until the next call); empty once every
  // line has been taken.
  ScannedLine next_line();

  // With kept lines: every line before line `lines` is done with, and its memory may take
  // lines still to come.
  void release(std::size_t lines);

  // How many workers compute the lines, once they have all started.
  std::size_t workers();

 private:
  // Computes the chunk's lines into a buffer of lines.
  void compute(std::size_t chunk, std::size_t buffer, std::vector<double>& reals);
  // Under the lock: puts a computed chunk in its slot, or the buffer with the spares when
  // the chunk was there already.
  void publish(std::size_t chunk, std::size_t buffer);
  // Under the lock: whether the thread taking the lines, waiting for awaited_, should look
  // again.
  bool taker_may_go() const;
  // On the taking thread: waits until the chunk is in its slot, computing it here when no
  // worker has taken it or its worker is late.
  void await(std::size_t chunk);
  // How many of the line's pels ended with each count.
  void tally_line(const std::int16_t* counts, std::uint16_t* tally) const;
  // Where line `row` of the chunk in a buffer keeps its counts, records and tally.
  std::size_t line_index(std::size_t buffer, std::size_t row) const {
    return buffer * chunk_lines_ + row;
  }
  std::int16_t* counts_of(std::size_t line) { return counts_.get() + line * width_; }
  char* records_of(std::size_t line) { return records_.get() + line * record_bytes_; }
  std::uint16_t* tally_of(std::size_t line) { return tally_.data() + line * histogram_slots; }
  void work();
  // On the first worker: starts `more` more workers, then computes.
  void start_then_work(std::size_t more);
  // Lets the workers waiting for room claim chunks again.
  void wake_workers();

  ScanRegion region_;
  BlockKernel* kernel_;
  LineOutput output_;
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  std::size_t chunk_lines_ = 1;
  std::size_t chunks_ = 0;
  std::size_t window_ = 1;        // chunks in flight at most
  std::size_t record_bytes_ = 0;  // room for the records of one line
  std::vector<double> pel_imag_;
  // Every element is written before it is read: left uninitialised, not zero-filled.
  std::unique_ptr<std::int16_t[]> counts_;
  std::unique_ptr<char[]> records_;
  std::vector<std::size_t> record_length_;
  std::vector<std::uint16_t> tally_;       // for lines of at least tally_width pels
  std::vector<std::uint16_t> line_tally_;  // the narrower line handed out last
  std::vector<double> reals_;              // for the chunks the caller's thread computes
  std::size_t next_ = 0;                   // the line next_line() hands out next
  std::size_t taken_buffer_ = 0;           // the buffer of the last line's chunk
  bool kept_ = false;                      // the caller releases the lines it takes

  std::mutex mutex_;
  std::condition_variable space_;         // a slot was released, or stop
  std::condition_variable ready_;         // a chunk was computed
  std::vector<std::int64_t> slot_chunk_;  // the chunk each slot holds, once computed
  std::vector<std::size_t> slot_buffer_;  // the buffer of lines each slot has
  std::vector<std::size_t> spare_buffers_;
  std::size_t published_ = 0;   // chunks in their slots so far
  std::size_t late_after_ = 1;  // published chunks after a chunk that make it late
  std::size_t wait_ahead_ = 0;  // chunks after the awaited one to wait for as well
  bool taker_waiting_ = false;  // the taking thread waits for awaited_ ...
  std::size_t awaited_ = 0;
  std::size_t awaited_last_ = 0;  // ... and awaited_last_
  std::size_t next_claim_ = 0;    // the next chunk a worker takes
  std::size_t released_ = 0;      // every chunk before this one is done with
  std::size_t woken_at_ = 0;      // released_ when the waiting workers were woken
  bool stop_ = false;
  std::condition_variable started_;  // every worker has been started
  bool all_started_ = false;
  std::thread first_worker_;
  std::vector<std::thread> workers_;  // the others, started by the first
};

}  // namespace pel
