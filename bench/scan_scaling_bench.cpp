// SPDX-License-Identifier: MIT
// How the scan scales against the kernel alone: the kernel computing a picture's lines on N
// processors with nothing else to do (the scan's threads and chunks of lines, taken in any
// order, counts thrown away), against pelgrind's whole scan on N processors (the lines
// committed in order, their records through the scan's count file writer to a file in
// TMPDIR or /tmp, the histogram, the progress lines to /dev/null). Both on 1 processor, on
// 2 and on all this process may use, best of a few rounds taken in turn; the speed-ups and
// their ratio come from the same run. Beside them, the floor the file sets: the count file's
// bytes written from memory by one thread into the same folder.
//
//   scan_scaling_bench [XDOTS YDOTS [ROUNDS]]     (default 4096 2560 7)
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "fast_kernel.h"
#include "line_pipeline.h"
#include "record_file.h"
#include "scan.h"
#include "scan_region.h"
#include "write_fully.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The first n processors of `all`.
cpu_set_t first_cpus(const cpu_set_t& all, int n) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&set) < n; ++cpu) {
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &set);
  }
  return set;
}

// The kernel alone on the threads and chunks of lines the scan takes on `cpus` processors.
double kernel_alone(const pel::ScanRegion& region, unsigned cpus) {
  const unsigned threads = pel::scan_threads(region, cpus);
  const std::size_t width = static_cast<std::size_t>(region.xdots);
  const std::size_t height = static_cast<std::size_t>(region.ydots);
  const std::size_t chunk_lines = pel::chunk_lines(region, threads);
  std::vector<double> imag(width);
  for (std::size_t x = 0; x < width; ++x) imag[x] = pel::pel_imag(region, static_cast<int>(x));
  pel::BlockKernel* const kernel = pel::block_kernel(pel::built_kernel());
  std::atomic<std::size_t> next{0};
  const Clock::time_point start = Clock::now();
  auto work = [&] {
    std::vector<double> reals(chunk_lines);
    std::vector<std::int16_t> counts(chunk_lines * width);
    for (std::size_t first; (first = next.fetch_add(chunk_lines)) < height;) {
      const std::size_t lines = std::min(chunk_lines, height - first);
      for (std::size_t i = 0; i < lines; ++i) {
        reals[i] = pel::line_real(region, static_cast<int>(first + i));
      }
      kernel(std::span<const double>(reals.data(), lines), imag,
             std::span<std::int16_t>(counts.data(), lines * width), nullptr);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  return seconds_since(start);
}

// pelgrind's scan, its count file in `folder`, its progress lines to /dev/null.
double whole_scan(const pel::RunRecord& record, const std::string& folder) {
  const std::string name = folder + "/mandtemp.dat";
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror("scan_scaling_bench: count file");
    std::exit(1);
  }
  std::fflush(stdout);
  const int saved_stdout = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDOUT_FILENO);
  ::dup2(null, STDIN_FILENO);
  const Clock::time_point start = Clock::now();
  bool whole = false;
  {
    pel::RecordWriter counts(fd);
    whole = pel::run_scan(record, counts).end == pel::ScanEnd::all_lines;
    whole = counts.finish() && whole;
  }
  const double elapsed = seconds_since(start);
  std::fflush(stdout);
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);
  ::close(null);
  ::unlink(name.c_str());
  if (!whole) {
    std::fprintf(stderr, "scan_scaling_bench: the scan did not run to its end\n");
    std::exit(1);
  }
  return elapsed;
}

// The count file's bytes, made from the kernel's counts.
std::vector<char> count_file_bytes(const pel::ScanRegion& region) {
  const std::size_t width = static_cast<std::size_t>(region.xdots);
  const std::size_t height = static_cast<std::size_t>(region.ydots);
  std::vector<double> reals(height), imag(width);
  for (std::size_t y = 0; y < height; ++y) reals[y] = pel::line_real(region, static_cast<int>(y));
  for (std::size_t x = 0; x < width; ++x) imag[x] = pel::pel_imag(region, static_cast<int>(x));
  std::vector<std::int16_t> counts(width * height);
  pel::block_kernel(pel::built_kernel())(reals, imag, counts, nullptr);
  std::vector<char> bytes(counts.size() * pel::RecordWriter::max_record_bytes);
  char* end = bytes.data();
  for (std::int16_t n : counts) end += pel::RecordWriter::put_record(end, n);
  bytes.resize(static_cast<std::size_t>(end - bytes.data()));
  return bytes;
}

// The floor of the scan's writing: the count file's bytes, already in memory, written to a
// new file in `folder` by one thread in writes of a megabyte, as fast as the file system
// takes them (one file takes one writer at a time).
double write_floor(const std::vector<char>& bytes, const std::string& folder) {
  const std::string name = folder + "/floor.dat";
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror("scan_scaling_bench: floor file");
    std::exit(1);
  }
  const Clock::time_point start = Clock::now();
  int error = 0;
  for (std::size_t at = 0; at < bytes.size() && error == 0; at += std::size_t{1} << 20) {
    error =
        pel::write_fully(fd, bytes.data() + at, std::min(bytes.size() - at, std::size_t{1} << 20));
  }
  error = ::close(fd) != 0 && error == 0 ? errno : error;
  const double elapsed = seconds_since(start);
  ::unlink(name.c_str());
  if (error != 0) {
    std::fprintf(stderr, "scan_scaling_bench: floor file: %s\n", std::strerror(error));
    std::exit(1);
  }
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const int xdots = argc > 2 ? std::atoi(argv[1]) : 4096;
  const int ydots = argc > 2 ? std::atoi(argv[2]) : 2560;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  if (xdots < 1 || ydots < 1 || xdots > 32767 || ydots > 32767) {
    std::fprintf(stderr, "usage: %s [XDOTS YDOTS [ROUNDS]]\n", argv[0]);
    return 2;
  }
  const pel::RunRecord record = pel::region_record(-2.0, -1.25, static_cast<std::int16_t>(xdots),
                                                   static_cast<std::int16_t>(ydots), 2.5);
  const pel::ScanRegion region = pel::scan_region(record);
  const char* base = std::getenv("TMPDIR");
  const std::string parent = base != nullptr && *base != '\0' ? base : "/tmp";
  std::string folder = parent + "/pel-scan-bench.XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("scan_scaling_bench: temporary folder");
    return 1;
  }

  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  const int cpus = CPU_COUNT(&all);
  std::vector<int> widths = {1};
  if (cpus >= 2) widths.push_back(2);
  if (cpus > 2) widths.push_back(cpus);

  const std::vector<char> bytes = count_file_bytes(region);
  double floor = 1e300;
  std::vector<double> kernel(widths.size(), 1e300), scan(widths.size(), 1e300);
  for (int r = 0; r < rounds; ++r) {
    floor = std::min(floor, write_floor(bytes, folder));
    for (std::size_t i = 0; i < widths.size(); ++i) {
      const cpu_set_t set = first_cpus(all, widths[i]);
      sched_setaffinity(0, sizeof set, &set);  // the threads started below inherit it
      kernel[i] = std::min(kernel[i], kernel_alone(region, static_cast<unsigned>(widths[i])));
      scan[i] = std::min(scan[i], whole_scan(record, folder));
    }
  }
  sched_setaffinity(0, sizeof all, &all);
  ::rmdir(folder.c_str());

  std::printf(
      "Scan against the kernel alone, -2.000 -1.250 %d %d 2.500, kernel %s, best of %d, "
      "count file in %s\n",
      xdots, ydots, pel::fast_kernel_target(), rounds, parent.c_str());
  std::printf("The count file's %.1f MB written from memory by one thread: %.4f s\n",
              static_cast<double>(bytes.size()) / 1e6, floor);
  // The scan can at best overlap its writing with the computing: on one processor it can
  // take no less than the two together, on more no less than the longer of them.
  std::printf("%6s %10s %9s %10s %9s %12s %10s %11s\n", "cpus", "kernel s", "speed-up", "scan s",
              "speed-up", "scan/kernel", "floor s", "scan/floor");
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const double kernel_speedup = kernel[0] / kernel[i];
    const double scan_speedup = scan[0] / scan[i];
    const double scan_floor = widths[i] == 1 ? kernel[i] + floor : std::max(kernel[i], floor);
    std::printf("%6d %10.4f %8.2fx %10.4f %8.2fx %12.2f %10.4f %11.2f\n", widths[i], kernel[i],
                kernel_speedup, scan[i], scan_speedup, scan_speedup / kernel_speedup, scan_floor,
                scan[i] / scan_floor);
  }
  return 0;
}
