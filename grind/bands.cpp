#include "bands.h"

#include <cstdio>
#include <vector>

#include "messages.h"

namespace pel {
namespace {

constexpr std::int16_t band_colour[9] = {1, 2, 3, 1, 2, 3, 1, 2, 3};

}  // namespace

std::array<double, boundary_slots> band_boundaries(
    const std::array<double, histogram_slots>& histogram, double pel_total) {
  std::array<double, boundary_slots> boundary{};
  const double band_size = pel_total / 10.0;
  double running = 0.0;
  // Slots above 1000 never take part: pels that never escaped count in the total only.
  for (int i = 0; i <= 1000; ++i) {
    running = histogram[static_cast<std::size_t>(i)] + running;
    if (running < band_size) {
      boundary[0] = i;
      continue;
    }
    for (int k = 1; k <= 8; ++k) {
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
  for (std::size_t k = 0; k < 9; ++k) {
    if (count < boundaries[k]) return band_colour[k];
  }
  return 0;
}

void run_banding(RunRecord& record, RecordReader& count_file, RecordWriter& image_file) {
  image_file.write(record.xdots);
  image_file.write(record.ydots);
  record.band_boundaries = band_boundaries(record.histogram, record.pel_total);

  std::fputs(text::band_heading, stdout);
  for (std::size_t k = 0; k < 9; ++k) std::printf(text::band_value, record.band_boundaries[k]);
  std::fputs("\n", stdout);

  // The colour of every count a scan gives, worked out once.
  std::array<std::int16_t, histogram_slots> colour_of{};
  for (std::size_t n = 0; n < colour_of.size(); ++n) {
    colour_of[n] = colour_code(static_cast<std::int64_t>(n), record.band_boundaries);
  }
  const std::size_t width = record.xdots > 0 ? static_cast<std::size_t>(record.xdots) : 0;
  std::vector<std::int64_t> counts(width);
  std::vector<std::int16_t> colours(width);
  for (int y = 0; y < record.ydots; ++y) {
    count_file.next_values(counts);
    for (std::size_t x = 0; x < width; ++x) {
      const std::int64_t n = counts[x];
      colours[x] = n >= 0 && n < histogram_slots ? colour_of[static_cast<std::size_t>(n)]
                                                 : colour_code(n, record.band_boundaries);
    }
    image_file.write_all(colours);
    if (image_file.failed()) return;
  }
}

}  // namespace pel
