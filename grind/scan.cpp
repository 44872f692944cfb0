#include "scan.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "console.h"
#include "line_pipeline.h"
#include "messages.h"
#include "worker_thread.h"

namespace pel {
namespace {

// The count file's records, gathered into large batches on the scan's thread and written
// on a thread of their own, so that committing a line costs a copy and the scan keeps pace
// with the kernel however slow the file is. Two batches take turns: one fills while the
// other is written. Everything handed over is written, in order, before finish() returns.
class BatchedCountFile {
 public:
  static constexpr std::size_t batch_bytes = std::size_t{4} << 20;

  explicit BatchedCountFile(RecordWriter& file) : file_(file) {
    for (std::vector<char>& b : batches_) b.reserve(batch_bytes);
    try {
      writer_ = start_worker([this] { write_batches(); });
    } catch (const std::system_error&) {
      // No thread to spare: the batches are written here, in turn.
    }
  }
  ~BatchedCountFile() { finish(); }
  BatchedCountFile(const BatchedCountFile&) = delete;
  BatchedCountFile& operator=(const BatchedCountFile&) = delete;

  void append(std::span<const char> records) {
    std::vector<char>& batch = batches_[filling_];
    if (batch.size() + records.size() > batch_bytes && !batch.empty()) hand_over();
    batches_[filling_].insert(batches_[filling_].end(), records.begin(), records.end());
  }

  // Whether a write has failed so far (then the file's error tells why).
  bool failed() const { return failed_.load(std::memory_order_acquire); }

  // Writes what is left and waits until every batch has reached the file.
  void finish() {
    if (!batches_[filling_].empty()) hand_over();
    std::unique_lock lock(mutex_);
    done_ = true;
    changed_.notify_all();
    lock.unlock();
    if (writer_.joinable()) writer_.join();
  }

 private:
  void write(std::vector<char>& batch) {
    // Through the file's buffer, in writes of a megabyte: one write of the whole batch took
    // three times the system time into the page cache, and the scan 1.6 times as long.
    file_.write_text(batch);
    file_.flush();
    if (file_.failed()) failed_.store(true, std::memory_order_release);
    batch.clear();
  }

  // Gives the filled batch to the writer and goes on with the other one, once that one
  // has been written.
  void hand_over() {
    if (!writer_.joinable()) {
      write(batches_[filling_]);
      return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !waiting_; });
    waiting_ = true;
    writing_ = filling_;
    filling_ ^= 1;
    changed_.notify_all();
  }

  void write_batches() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return waiting_ || done_; });
      if (!waiting_) return;
      std::vector<char>& batch = batches_[writing_];
      lock.unlock();
      write(batch);
      lock.lock();
      waiting_ = false;
      changed_.notify_all();
    }
  }

  RecordWriter& file_;
  std::vector<char> batches_[2];
  std::size_t filling_ = 0;  // the batch the scan appends to
  std::size_t writing_ = 1;  // the batch the writer writes, while waiting_
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;  // a batch has been handed over and not yet written
  bool done_ = false;
  std::thread writer_;
};

}  // namespace

ScanResult run_scan(RunRecord& record, RecordWriter& count_file) {
  // The lines are computed ahead on every core; they are committed here one by one, in
  // order, exactly as if each had just been scanned.
  LinePipeline lines(scan_region(record), machine_threads(), built_kernel());
  BatchedCountFile counts(count_file);
  bool stopped = false;
  for (int y = 0; y < record.ydots; ++y) {
    const ScannedLine line = lines.next_line();
    // Adding 1.0 to a slot k times gives the same double as adding k once: both are exact
    // integers far below 2^53.
    for (std::size_t slot = 0; slot < line.tally.size(); ++slot) {
      if (line.tally[slot] != 0) record.histogram[slot] += static_cast<double>(line.tally[slot]);
    }
    counts.append(line.records);
    if (counts.failed()) {
      counts.finish();
      return {ScanEnd::write_failed, count_file.error()};
    }

    stopped = console_key_waiting();
    if (stopped) record.pel_total = static_cast<double>(y + 1) * static_cast<double>(record.xdots);
    std::printf(text::line_complete, y);
    // Nobody sees the progress any more: scanning on would only delay the failure. The
    // output failed in the write just made, so errno still tells why.
    if (std::ferror(stdout)) return {ScanEnd::console_failed, errno};
    if (stopped) break;
  }
  // Every line committed so far reaches the file, and nothing else.
  counts.finish();
  if (count_file.failed()) return {ScanEnd::write_failed, count_file.error()};
  return {stopped ? ScanEnd::early_stop : ScanEnd::all_lines};
}

}  // namespace pel
