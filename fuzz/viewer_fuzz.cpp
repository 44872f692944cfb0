// SPDX-License-Identifier: MIT
// Fuzzes pelpaint's whole path from an image file to the screen, in memory: the sizes, the
// sample dots, every pel drawn through the video services, both palettes, and the terminal
// rendering of the result at a terminal size picked from the input. Whatever the file,
// nothing is written outside the 320 x 200 screen, and the screen at the key waits holds
// exactly what the file's records make of it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cell_picture.h"
#include "display.h"
#include "record_file.h"
#include "screen.h"
#include "video.h"
#include "viewer.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "viewer: %s\n", what);
    std::abort();
  }
}

std::span<const char> as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Watches what the video services hand a display, and keeps the screen at each key wait.
class CheckingDisplay final : public pel::Display {
 public:
  void mode_changed(const pel::Screen&) override {}
  void colours_changed(const pel::Screen&) override {}
  void pel_written(const pel::Screen& screen, int column, int row) override {
    check(screen.mode == pel::VideoMode::graphics_320x200, "pel written in text mode");
    check(column >= 0 && column < pel::screen_columns, "pel column off the screen");
    check(row >= 0 && row < pel::screen_rows, "pel row off the screen");
  }
  int wait_key(const pel::Screen& screen) override {
    at_waits.push_back(screen);
    return -1;
  }

  std::vector<pel::Screen> at_waits;
};

// The colour numbers the screen must show, worked out without the viewer: the four sample
// dots, then each record in turn on its pel while the data lasts, pels off the screen
// dropped, and every pel on the screen not yet reached written with 0 once it has ended.
std::vector<std::uint8_t> expected_pels(std::span<const std::uint8_t> bytes, int xdots, int ydots) {
  std::vector<std::uint8_t> pels(pel::screen_columns * pel::screen_rows, 0);
  const auto write = [&](std::uint8_t value, long column, long row) {
    if (column < 0 || column >= pel::screen_columns || row < 0 || row >= pel::screen_rows) return;
    std::uint8_t& pel = pels[static_cast<std::size_t>(row * pel::screen_columns + column)];
    pel = (value & 0x80) ? static_cast<std::uint8_t>(pel ^ (value & 3)) : (value & 3);
  };
  for (int k = 0; k < 4; ++k) write(static_cast<std::uint8_t>(k), 5 + 2 * k, 5 + 2 * k);
  if (xdots <= 0 || ydots <= 0) return pels;

  pel::RecordReader records(as_chars(bytes));
  records.next_record();
  records.next_record();
  const long total = static_cast<long>(xdots) * ydots;
  long at = 0;
  for (; at < total && !records.ended(); ++at) {
    write(records.next_record().low_byte, at % xdots, at / xdots);
  }
  for (long row = 0; row < std::min(ydots, pel::screen_rows); ++row) {
    for (long column = 0; column < std::min(xdots, pel::screen_columns); ++column) {
      if (row * xdots + column >= at) write(0, column, row);
    }
  }
  return pels;
}

void check_terminal_picture(const pel::Screen& screen, std::span<const std::uint8_t> bytes) {
  // For one input in four, a terminal of up to 400 x 130 cells (wide enough to grow the
  // picture as well as shrink it), with or without a size in pixels.
  std::uint32_t h = 2166136261u;
  for (std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
  if ((h >> 30) != 0) return;
  h *= 2654435761u;
  const pel::TerminalSize size{static_cast<int>(h % 400), static_cast<int>((h >> 9) % 130),
                               (h >> 19) & 1 ? static_cast<int>((h >> 20) % 4000) : 0,
                               (h >> 19) & 1 ? static_cast<int>((h >> 8) % 3000) : 0};
  const pel::CellStyle style = static_cast<pel::CellStyle>((h >> 29) % 3);
  const pel::CellGrid grid = pel::lay_out_cells(size, style);
  check(grid.width >= 1 && grid.height >= 1, "layout shape");
  check(grid.left >= 0 && grid.top >= 0, "layout place");
  check(grid.left + grid.width <= std::max(size.columns, 1), "layout wider than the terminal");
  check(grid.top + grid.height <= std::max(size.rows, 1), "layout taller than the terminal");
  for (std::size_t i = 0; i < grid.first_column.size(); ++i) {
    check(0 <= grid.first_column[i] && grid.first_column[i] < grid.end_column[i] &&
              grid.end_column[i] <= pel::screen_columns,
          "cell columns");
  }
  for (std::size_t j = 0; j < grid.first_row.size(); ++j) {
    check(0 <= grid.first_row[j] && grid.first_row[j] < grid.end_row[j] &&
              grid.end_row[j] <= pel::screen_rows,
          "cell rows");
  }
  pel::CellFrame wanted, shown;
  pel::sample_cells(screen, grid, wanted);
  std::string out;
  pel::render_cell_changes(
      wanted, shown, grid,
      (h >> 31) != 0 ? pel::ColourDepth::direct_24bit : pel::ColourDepth::indexed_256, out);
  check(shown.cells == wanted.cells, "rendered cells");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  pel::RecordReader image(as_chars(bytes));
  const std::optional<pel::ImageSize> sizes = pel::read_image_size(image);

  pel::RecordReader first_two(as_chars(bytes));
  const std::int64_t xdots = first_two.next_record().value;
  const std::int64_t ydots = first_two.next_record().value;
  const bool fits = pel::fits_int16(xdots) && pel::fits_int16(ydots);
  check(sizes.has_value() == fits, "sizes refused or taken wrongly");
  if (!sizes) return 0;
  check(sizes->xdots == xdots && sizes->ydots == ydots, "sizes");

  CheckingDisplay display;
  pel::Video video;
  video.display = &display;
  pel::draw_image(image, video, *sizes);
  pel::show_in_both_palettes(video);

  check(display.at_waits.size() == 2, "two key waits");
  const std::vector<std::uint8_t> expected =
      expected_pels(bytes, static_cast<int>(xdots), static_cast<int>(ydots));
  for (std::size_t k = 0; k < 2; ++k) {
    const pel::Screen& shown = display.at_waits[k];
    check(shown.mode == pel::VideoMode::graphics_320x200, "graphics mode at a wait");
    check(shown.background == 0, "black background");
    check(shown.palette == k, "palette 0, then palette 1");
    check(std::equal(shown.pels.begin(), shown.pels.end(), expected.begin()), "the picture");
  }
  check(video.screen.mode == pel::VideoMode::text_80x25, "text mode at the end");
  check_terminal_picture(display.at_waits[1], bytes);
  return 0;
}
