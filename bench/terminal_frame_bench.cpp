// SPDX-License-Identifier: MIT
// What one terminal frame of the picture costs: a 960 x 720 picture (the 320 x 200 screen at
// three times 320 x 240) drawn into pixels and encoded for each protocol, and the
// character picture of a 120 x 40 terminal. The plain reference is base64 of the raw
// pixels, what the kitty frame would cost without compression.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base64.h"
#include "cell_picture.h"
#include "iterm2_image.h"
#include "kitty_image.h"
#include "picture_geometry.h"
#include "png_image.h"
#include "sixel_image.h"

namespace pel {
namespace {

constexpr int scale = 3;

// A picture like a run's: bands of colour with ragged edges, some noise.
Screen bench_screen() {
  Screen screen;
  set_mode(screen, VideoMode::graphics_320x200);
  select_palette(screen, 0);
  std::uint32_t state = 7;
  for (int row = 0; row < screen_rows; ++row) {
    for (int column = 0; column < screen_columns; ++column) {
      const int dx = column - 200, dy = row - 100;
      int colour = (dx * dx + 4 * dy * dy) / 2000 % 4;
      state = state * 1103515245u + 12345u;
      if ((state >> 24) < 16) colour = static_cast<int>(state >> 30);
      write_pixel(screen, static_cast<std::uint8_t>(colour), column, row);
    }
  }
  return screen;
}

void report_bytes(benchmark::State& state, std::size_t bytes) {
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_RenderPicture(benchmark::State& state) {
  const Screen screen = bench_screen();
  RgbImage image;
  for (auto _ : state) {
    render_picture(screen, scale, image);
    benchmark::DoNotOptimize(image.pixels.data());
  }
}
BENCHMARK(BM_RenderPicture)->Unit(benchmark::kMillisecond);

void BM_PlainBase64OfRawPixels(benchmark::State& state) {
  RgbImage image;
  render_picture(bench_screen(), scale, image);
  std::string out;
  for (auto _ : state) {
    out.clear();
    append_base64(image.pixels.data(), image.pixels.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  report_bytes(state, out.size());
}
BENCHMARK(BM_PlainBase64OfRawPixels)->Unit(benchmark::kMillisecond);

void BM_KittyFrame(benchmark::State& state) {
  const Screen screen = bench_screen();
  RgbImage image;
  std::string out;
  for (auto _ : state) {
    render_picture(screen, scale, image);
    out = kitty_image(image, {});
    benchmark::DoNotOptimize(out.data());
  }
  report_bytes(state, out.size());
}
BENCHMARK(BM_KittyFrame)->Unit(benchmark::kMillisecond);

void BM_SixelFrame(benchmark::State& state) {
  const Screen screen = bench_screen();
  std::vector<std::uint8_t> numbers;
  std::string out;
  for (auto _ : state) {
    render_colour_numbers(screen, scale, numbers);
    out = sixel_image(numbers, 320 * scale, 240 * scale, shown_colours(screen));
    benchmark::DoNotOptimize(out.data());
  }
  report_bytes(state, out.size());
}
BENCHMARK(BM_SixelFrame)->Unit(benchmark::kMillisecond);

void BM_Iterm2Frame(benchmark::State& state) {
  const Screen screen = bench_screen();
  RgbImage image;
  std::string out;
  for (auto _ : state) {
    render_picture(screen, scale, image);
    out = iterm2_image(image);
    benchmark::DoNotOptimize(out.data());
  }
  report_bytes(state, out.size());
}
BENCHMARK(BM_Iterm2Frame)->Unit(benchmark::kMillisecond);

// A screenshot: 320 x 200 pixels at the default compression.
void BM_ScreenshotPng(benchmark::State& state) {
  const Screen screen = bench_screen();
  RgbImage image;
  render_pels(screen, image);
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    out = png_bytes(image, {.cga_pel_shape = true});
    benchmark::DoNotOptimize(out.data());
  }
  report_bytes(state, out.size());
}
BENCHMARK(BM_ScreenshotPng)->Unit(benchmark::kMillisecond);

void BM_QuadrantCells(benchmark::State& state) {
  const Screen screen = bench_screen();
  const CellGrid grid = lay_out_cells({120, 40, 0, 0}, CellStyle::quadrants);
  CellFrame wanted;
  std::string out;
  for (auto _ : state) {
    CellFrame shown;
    out.clear();
    sample_cells(screen, grid, wanted);
    render_cell_changes(wanted, shown, grid, ColourDepth::direct_24bit, out);
    benchmark::DoNotOptimize(out.data());
  }
  report_bytes(state, out.size());
}
BENCHMARK(BM_QuadrantCells)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pel

BENCHMARK_MAIN();
