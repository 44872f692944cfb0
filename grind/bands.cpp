#include "bands.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "messages.h"
#include "parallel_banding.h"
#include "worker_thread.h"

namespace pel {
namespace {

constexpr std::int16_t band_colour[boundary_count] = {1, 2, 3, 1, 2, 3, 1, 2, 3};

// Reads the count file on a thread of its own, a few lines ahead of the thread that
// classifies the counts and writes the image file.
class CountReadAhead {
 public:
  CountReadAhead(RecordReader& file, std::size_t width, std::size_t height)
      : file_(file), width_(width), height_(height) {
    rows_ = std::max<std::size_t>(1, 8192 / std::max<std::size_t>(1, width));
    slots_.resize(slot_count * rows_ * width);
    try {
      reader_ = start_worker([this] { read_ahead(); });
    } catch (const std::system_error&) {
      // No thread: each line is read when it is asked for.
    }
  }
  ~CountReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    space_.notify_one();
    if (reader_.joinable()) reader_.join();
  }
  CountReadAhead(const CountReadAhead&) = delete;
  CountReadAhead& operator=(const CountReadAhead&) = delete;

  // The counts of the next line; valid until the next call.
  std::span<const std::int64_t> next_line() {
    const std::size_t y = taken_++;
    std::int64_t* line = slots_.data() + (y % (slot_count * rows_)) * width_;
    if (!reader_.joinable()) {
      file_.next_values(std::span<std::int64_t>(line, width_));
    } else if (y % rows_ == 0) {
      std::unique_lock lock(mutex_);
      released_ = y;  // every earlier line has been used
      space_.notify_one();
      ready_.wait(lock, [&] { return filled_ >= std::min(height_, y + rows_); });
    }
    return std::span<const std::int64_t>(line, width_);
  }

 private:
  static constexpr std::size_t slot_count = 4;

  void read_ahead() {
    for (std::size_t first = 0; first < height_; first += rows_) {
      {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return stop_ || first < released_ + (slot_count - 1) * rows_; });
        if (stop_) return;
      }
      const std::size_t rows = std::min(rows_, height_ - first);
      std::int64_t* out = slots_.data() + (first % (slot_count * rows_)) * width_;
      file_.next_values(std::span<std::int64_t>(out, rows * width_));
      {
        std::lock_guard lock(mutex_);
        filled_ = first + rows;
      }
      ready_.notify_one();
    }
  }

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

}  // namespace

std::array<double, boundary_slots> band_boundaries(
    const std::array<double, histogram_slots>& histogram, double pel_total) {
  std::array<double, boundary_slots> boundary{};
  const double band_size = pel_total / static_cast<double>(band_count);
  double running = 0.0;
  // Slots above the cap never take part: pels that never escaped count in the total only.
  for (int i = 0; i <= iteration_cap; ++i) {
    running = histogram[static_cast<std::size_t>(i)] + running;
    if (running < band_size) {
      boundary[0] = i;
      continue;
    }
    for (int k = 1; k < boundary_count; ++k) {
      if (band_size * static_cast<double>(k + 1) > running) {
        boundary[static_cast<std::size_t>(k)] = i;
        break;
      }
    }
  }
  return boundary;
}

std::int16_t colour_code(std::int64_t n, const std::array<double, boundary_slots>& boundaries) {
  const double count = static_cast<double>(n);
  for (std::size_t k = 0; k < boundary_count; ++k) {
    if (count < boundaries[k]) return band_colour[k];
  }
  return 0;
}

BandingResult run_banding(RunRecord& record, RecordReader& count_file, int count_fd,
                          RecordWriter& image_file, int image_fd) {
  image_file.write(record.xdots);
  image_file.write(record.ydots);
  record.band_boundaries = band_boundaries(record.histogram, record.pel_total);

  std::fputs(text::band_heading, stdout);
  for (std::size_t k = 0; k < boundary_count; ++k)
    std::printf(text::band_value, record.band_boundaries[k]);
  std::fputs("\n", stdout);

  // The colour of every count a scan gives, worked out once.
  std::array<std::int16_t, histogram_slots> colour_of{};
  for (std::size_t n = 0; n < colour_of.size(); ++n) {
    colour_of[n] = colour_code(static_cast<std::int64_t>(n), record.band_boundaries);
  }
  const std::size_t width = record.xdots > 0 ? static_cast<std::size_t>(record.xdots) : 0;
  const std::size_t height = record.ydots > 0 ? static_cast<std::size_t>(record.ydots) : 0;
  const std::uint64_t pels = std::uint64_t{width} * height;
  // Every pel scanned has one record in the count file and one count in the histogram; a
  // file that holds fewer was changed under the run.
  double scanned = 0.0;
  for (const double n : record.histogram) scanned += n;
  const auto fewer_than_scanned = [&](std::uint64_t records) {
    return static_cast<double>(records) < scanned;
  };
  if (can_band_in_parallel(count_fd, image_fd)) {
    // The sizes go first, through the writer; the colour records follow them in place.
    if (!image_file.flush()) return {.written = false};
    const off_t first = ::lseek(image_fd, 0, SEEK_CUR);
    if (first >= 0) {
      ParallelBanding job;
      job.count_fd = count_fd;
      job.image_fd = image_fd;
      job.first_offset = static_cast<std::uint64_t>(first);
      job.pels = pels;
      job.boundaries = record.band_boundaries;
      CountsFound found;
      if (!band_in_parallel(job, &found)) return {.written = false};
      return {.cut_short = fewer_than_scanned(found.records), .read_error = found.read_error};
    }
  }

  CountReadAhead counts(count_file, width, height);
  std::vector<std::int16_t> colours(width);
  for (std::size_t y = 0; y < height; ++y) {
    const std::span<const std::int64_t> line = counts.next_line();
    for (std::size_t x = 0; x < width; ++x) {
      const std::int64_t n = line[x];
      colours[x] = n >= 0 && n < histogram_slots ? colour_of[static_cast<std::size_t>(n)]
                                                 : colour_code(n, record.band_boundaries);
    }
    image_file.write_records(colours);
    if (image_file.failed()) return {.written = false};
  }
  return {.cut_short = fewer_than_scanned(pels - count_file.records_past_end()),
          .read_error = count_file.error()};
}

}  // namespace pel
