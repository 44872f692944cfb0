// SPDX-License-Identifier: MIT
// The banding: the band boundaries printed, and the image file written with the colour code
// of every pel, from the counts read back from the count file.
#pragma once

#include "count_range.h"
#include "record_file.h"
#include "run_record.h"

namespace pel {

// How the banding went.
struct BandingResult {
  bool written = true;     // every colour record was written (else errno told why)
  bool cut_short = false;  // the count file held fewer records than the scan wrote
  int read_error = 0;      // the errno of a failed read of the count file, or 0
};

// Writes the sizes, prints the boundaries of the bands over the scan's histogram and
// pel_total, and writes one colour code per pel, reading the counts back from the count
// file. count_fd and image_fd are the descriptors the reader and the writer work on: when
// both are regular files the counts are read and classified on every core.
BandingResult run_banding(const RunRecord& record, const Histogram& histogram, double pel_total,
                          RecordReader& count_file, int count_fd, RecordWriter& image_file,
                          int image_fd);

}  // namespace pel
