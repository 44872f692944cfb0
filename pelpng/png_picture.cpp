// SPDX-License-Identifier: MIT
#include "png_picture.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "png_chunks.h"
#include "reduction.h"
#include "screen_colours.h"
#include "stripe_deflate.h"
#include "write_fully.h"

namespace pel {
namespace {

// Output rows [first, last) of the picture, made from the picture rows they cover.
struct Stripe {
  // Both count rows of the PNG picture; under a reduction, each may stand for several rows of the
  // image file.
  int first = 0;
  int last = 0;
  std::vector<ColourRun> runs;  // the picture rows under them, as the reader holds them
};

// The runs' colour numbers in order, a picture row at a time.
class RowGatherer {
 public:
  // Keeps a reference, so the runs must outlive the gatherer.
  explicit RowGatherer(const std::vector<ColourRun>& runs) : runs_(runs) {}
  // A row may cross runs: with runs of 30 and 70 and n = 40, the first call takes 30 and 10, the
  // second starts at 10 in the second run. There is no check for the end, so the calls together
  // must not ask for more than the runs hold.
  void next(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
      const ColourRun& run = runs_[run_];
      const std::size_t k = std::min(n, run.count - at_);
      if (run.colours) {
        std::memcpy(out, run.colours.get() + run.from + at_, k);
      } else {
        std::memset(out, 0, k);
      }
      out += k;
      n -= k;
      at_ += k;
      if (at_ == run.count) {
        ++run_;
        at_ = 0;
      }
    }
  }

 private:
  const std::vector<ColourRun>& runs_;
  std::size_t run_ = 0;
  std::size_t at_ = 0;
};

// Runs as a pool task and touches only its own stripe and the reduction, which it reads. A null
// reduction means each output row is one picture row, with out_width equal to xdots.
CompressedStripe make_stripe(const Stripe& s, const Reduction* reduction, int out_width, int level,
                             bool first, bool last, std::size_t xdots) {
  // Gathered here a row at a time, on the stripe's own thread, rather than by the one that
  // hands the stripes out.
  RowGatherer rows(s.runs);
  std::vector<std::uint8_t> row(xdots);
  const std::size_t row_bytes = packed_row_bytes(out_width);
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(s.last - s.first) * row_bytes);
  std::uint8_t* out = packed.data();
  if (reduction != nullptr) {
    ColourCounts counts(*reduction);
    std::vector<std::uint8_t> reduced(static_cast<std::size_t>(out_width));
    for (int j = s.first; j < s.last; ++j, out += row_bytes) {
      const std::size_t at = static_cast<std::size_t>(j);
      // With first_row holding 0, 3, 5, output row 1 covers picture rows 3 and 4. The gatherer
      // only moves forward, so every covered row must be fetched, in order.
      for (int y = reduction->first_row[at]; y < reduction->first_row[at + 1]; ++y) {
        rows.next(row.data(), xdots);
        counts.add_row(row.data());
      }
      counts.take_row(reduced.data());
      pack_rows(reduced, out_width, 1, {out, row_bytes});
    }
  } else {
    for (int j = s.first; j < s.last; ++j, out += row_bytes) {
      rows.next(row.data(), xdots);
      pack_rows(row, out_width, 1, {out, row_bytes});
    }
  }
  return compress_stripe(packed, level, first, last);
}

}  // namespace

// The size records must already have been taken from pels. On a failure, fd may hold the start of
// a PNG file without its end, so the caller has to look at both fields of the result.
PngWritten write_png_picture(const PngPicture& picture, PelReader& pels, TaskPool& pool, int fd) {
  PngWritten written;
  std::optional<Reduction> reduction;
  if (picture.width > 0 && picture.width < picture.xdots) {
    reduction = make_reduction(picture.xdots, picture.ydots, picture.width);
  }
  const int out_width = reduction ? reduction->width : picture.xdots;
  const int out_height = reduction ? reduction->height : picture.ydots;
  // The picture row each output row starts at.
  auto in_row = [&](int j) {
    // Also called with out_height, for which it must give the picture's height; first_row
    // therefore needs one entry more than there are output rows.
    return reduction ? reduction->first_row[static_cast<std::size_t>(j)] : j;
  };

  const std::vector<std::uint8_t> start =
      png_start(out_width, out_height, palette_colours(picture.palette));
  written.write_error = write_fully(fd, start.data(), start.size());

  std::deque<std::future<CompressedStripe>> ahead;
  // The tasks read the reduction: however this ends, an exception too, they end first.
  struct WaitForAll {
    std::deque<std::future<CompressedStripe>>& tasks;
    // Declared after reduction and ahead, so it is destroyed before them. It uses wait, not get,
    // which would throw a task's exception out of a destructor.
    ~WaitForAll() {
      for (std::future<CompressedStripe>& t : tasks) {
        if (t.valid()) t.wait();
      }
    }
  } wait_for_all{ahead};
  // Adler-32 of no data is 1, the value the stripes' sums are joined onto.
  std::uint32_t adler = 1;
  auto write_oldest = [&] {
    // get leaves the future invalid even when it throws, and it is then still in the deque: hence
    // the valid() test above.
    const CompressedStripe s = ahead.front().get();
    ahead.pop_front();
    // The stripes must be joined in picture order, each with its length before compression,
    // because the check value covers the uncompressed data.
    adler = static_cast<std::uint32_t>(
        adler32_combine(adler, s.adler, static_cast<z_off_t>(s.packed_bytes)));
    if (written.write_error == 0) {
      written.write_error = write_fully(fd, s.chunk.data(), s.chunk.size());
    }
  };

  const std::size_t xdots = static_cast<std::size_t>(picture.xdots);
  for (int first = 0; first < out_height && written.write_error == 0;) {
    // Whole output rows, until the picture rows under them reach the stripe's size.
    int last = first + 1;
    // At 320 pels a row and the default 524288, an unreduced stripe takes 1639 rows, as 1638 give
    // only 524160. A smaller picture is a single stripe, both first and last.
    while (last < out_height &&
           static_cast<std::size_t>(in_row(last) - in_row(first)) * xdots < picture.stripe_pels) {
      ++last;
    }
    const int in_rows = in_row(last) - in_row(first);
    // The task shares ownership, so the stripe and its runs outlive this turn of the loop.
    auto stripe = std::make_shared<Stripe>();
    stripe->first = first;
    stripe->last = last;
    if (!pels.read_runs(static_cast<std::size_t>(in_rows) * xdots, stripe->runs)) {
      written.read_failed = true;
      break;
    }
    const bool is_first = first == 0;
    const bool is_last = last == out_height;
    const Reduction* r = reduction ? &*reduction : nullptr;
    const int level = picture.level;
    ahead.push_back(pool.submit([stripe, r, out_width, level, is_first, is_last, xdots] {
      return make_stripe(*stripe, r, out_width, level, is_first, is_last, xdots);
    }));
    // Writes what is ready at the front without waiting, but waits for the oldest stripe once the
    // limit is reached: at 16, at most 15 remain afterwards. A finished stripe behind an
    // unfinished one has to wait its turn.
    while (!ahead.empty() &&
           (ahead.size() >= picture.stripes_ahead ||
            ahead.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
      write_oldest();
    }
    first = last;
  }
  while (!ahead.empty()) write_oldest();
  // Stripes already submitted have been collected by now, but the closing chunks are left out
  // after a failure.
  if (written.read_failed || written.write_error != 0) return written;

  const std::vector<std::uint8_t> end = png_end(adler);
  written.write_error = write_fully(fd, end.data(), end.size());
  return written;
}

}  // namespace pel
