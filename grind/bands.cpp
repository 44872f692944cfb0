// SPDX-License-Identifier: MIT
#include "bands.h"

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "band_table.h"
#include "messages.h"
#include "parallel_banding.h"

namespace pel {

BandingResult run_banding(const RunRecord& record, const Histogram& histogram, double pel_total,
                          RecordReader& count_file, int count_fd, RecordWriter& image_file,
                          int image_fd) {
  image_file.write(record.xdots);
  image_file.write(record.ydots);
  const BandBoundaries boundaries = band_boundaries(histogram, pel_total);

  std::fputs(text::band_heading, stdout);
  for (std::size_t k = 0; k < boundary_count; ++k) std::printf(text::band_value, boundaries[k]);
  std::fputs("\n", stdout);

  // The colour of every count a scan gives, worked out once.
  std::array<std::int16_t, histogram_slots> colour_of{};
  for (std::size_t n = 0; n < colour_of.size(); ++n) {
    colour_of[n] = colour_code(static_cast<std::int64_t>(n), boundaries);
  }
  const std::size_t width = record.xdots > 0 ? static_cast<std::size_t>(record.xdots) : 0;
  const std::size_t height = record.ydots > 0 ? static_cast<std::size_t>(record.ydots) : 0;
  const std::uint64_t pels = std::uint64_t{width} * height;
  // Every pel scanned has one record in the count file and one count in the histogram; a
  // file that holds fewer was changed under the run.
  double scanned = 0.0;
  for (const double n : histogram) scanned += n;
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
      job.boundaries = boundaries;
      CountsFound found;
      if (!band_in_parallel(job, &found)) return {.written = false};
      return {.cut_short = fewer_than_scanned(found.records), .read_error = found.read_error};
    }
  }

  // A pipe or a device: line by line on this thread. Reading the counts ahead on a thread of
  // their own made the run slower, not faster: 1.15 times the wall time for 8000 x 8000 pels
  // into /dev/null, 1.14 into a pipe (15-core AMD EPYC).
  std::vector<std::int64_t> line(width);
  std::vector<std::int16_t> colours(width);
  for (std::size_t y = 0; y < height; ++y) {
    count_file.next_values(line);
    for (std::size_t x = 0; x < width; ++x) {
      const std::int64_t n = line[x];
      colours[x] = n >= 0 && n < histogram_slots ? colour_of[static_cast<std::size_t>(n)]
                                                 : colour_code(n, boundaries);
    }
    image_file.write_records(colours);
    if (image_file.failed()) return {.written = false};
  }
  return {.cut_short = fewer_than_scanned(pels - count_file.records_past_end()),
          .read_error = count_file.error()};
}

}  // namespace pel
