// Decile bands: ten bands of equal population over the iteration counts, and the colour
// code of each pel by its band.
#pragma once

#include <array>
#include <cstdint>

#include "record_file.h"
#include "run_record.h"

namespace pel {

// Boundary k (k = 0..8) ends as the largest count whose running total lies in band k.
std::array<double, boundary_slots> band_boundaries(
    const std::array<double, histogram_slots>& histogram, double pel_total);

// The colour code of the first band whose boundary lies above n; 0 above all nine.
std::int16_t colour_code(std::int64_t n, const std::array<double, boundary_slots>& boundaries);

// How the banding went.
struct BandingResult {
  bool written = true;     // every colour record was written (else errno told why)
  bool cut_short = false;  // the count file held fewer records than the scan wrote
  int read_error = 0;      // the errno of a failed read of the count file, or 0
};

// Writes the sizes, prints the boundaries and writes one colour code per pel, reading the
// counts back from the count file. count_fd and image_fd are the descriptors the reader and
// the writer work on: when both are regular files the counts are read and classified on
// every core.
BandingResult run_banding(RunRecord& record, RecordReader& count_file, int count_fd,
                          RecordWriter& image_file, int image_fd);

}  // namespace pel
