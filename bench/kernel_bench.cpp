// SPDX-License-Identifier: MIT
// Scan speed: the plain iteration against the SIMD kernel, on one thread and on every core,
// as lane iterations per second and as ratios; the kernel against a lockstep peer in the
// classic style on one thread; and how close the kernel comes to its own step loop run
// alone, the floor of its arithmetic.
//
// A lane iteration is one pass of the escape-time loop for one pel, so a picture's work is
// the sum of its counts: the same figure for both kernels, whatever shortcuts one takes.
#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "escape_time.h"
#include "fast_kernel.h"
#include "line_pipeline.h"
#include "lockstep_peer.h"
#include "named_region.h"

namespace {

const pel::Region regions[] = {
    {"first_example/320x200", -2.000, -1.250, 320, 200, 2.500},
    {"first_example/2048x1280", -2.000, -1.250, 2048, 1280, 2.500},
    {"range_0.001/2048x1280", -1.233, -0.169, 2048, 1280, 0.001},
    {"range_0.00001/2048x1280", -1.233, -0.169, 2048, 1280, 0.00001},
};

// Every line of the picture through the pipeline the scan uses, counts summed; the records
// are left out, so that this is the computing alone.
std::uint64_t scan_all(const pel::ScanRegion& region, unsigned threads, pel::Kernel kernel) {
  pel::LinePipeline lines(region, threads, kernel, pel::LineOutput::counts);
  std::uint64_t sum = 0;
  for (int y = 0; y < region.ydots; ++y) {
    for (std::int16_t n : lines.next_line().counts) sum += static_cast<std::uint64_t>(n);
  }
  return sum;
}

// The processor's clock, from a chain of dependent 64-bit multiplies (3 cycles each on every
// x86 core of the last decade).
double measured_clock_hz() {
  volatile std::uint64_t seed = 3;
  std::uint64_t x = seed;
  const std::uint64_t factor = seed * 2 + 1;
  constexpr std::uint64_t steps = 300'000'000;
  const auto t0 = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < steps; ++i) x *= factor;
  const auto t1 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(x);
  return 3.0 * static_cast<double>(steps) / std::chrono::duration<double>(t1 - t0).count();
}

// Collects the real time of every run for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // One run each, or the fastest of the repetitions: on a busy machine the others lost
      // time to their neighbours, not to the code.
      const bool best = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      if (run.run_type != Run::RT_Iteration && !best) continue;
      const std::string name = run.run_name.function_name;
      seconds_[name] = run.GetAdjustedRealTime() / 1e3;  // from milliseconds
      for (const auto& [counter, value] : run.counters) counters_[name + " " + counter] = value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double seconds(const std::string& name) const {
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
  }
  double counter(const std::string& name, const std::string& counter) const {
    const auto it = counters_.find(name + " " + counter);
    return it == counters_.end() ? 0.0 : it->second.value;
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, benchmark::Counter> counters_;
};

// The processor's name, as the kernel reports it ("AMD EPYC ..."), for the figures.
std::string machine_name() {
  FILE* info = std::fopen("/proc/cpuinfo", "r");
  if (info == nullptr) return "unknown processor";
  char line[512];
  std::string name = "unknown processor";
  while (std::fgets(line, sizeof line, info) != nullptr) {
    const char* colon = std::strchr(line, ':');
    if (std::strncmp(line, "model name", 10) == 0 && colon != nullptr) {
      name = colon + 2;
      if (!name.empty() && name.back() == '\n') name.pop_back();
      break;
    }
  }
  std::fclose(info);
  return name;
}

// The statistic the tables read: the fastest repetition. (For a rate counter it is the
// lowest rate; the tables use only the times and the per-slot figures, whose best is the
// lowest value too.)
double fastest(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

std::string run_name(const pel::Region& r, const char* kernel, unsigned threads) {
  return std::string("scan/") + r.name + "/" + kernel + "/threads:" + std::to_string(threads);
}

// --kernel_target=NAME runs the kernel on one instruction set this processor has ("AVX2" on
// an AVX-512 machine, say) instead of the best one; false with a message if there is none.
bool force_kernel_target(std::vector<char*>& args) {
  static constexpr char flag[] = "--kernel_target=";
  for (auto it = args.begin() + 1; it != args.end(); ++it) {
    if (std::strncmp(*it, flag, sizeof flag - 1) != 0) continue;
    const char* name = *it + sizeof flag - 1;
    args.erase(it);
    for (const std::int64_t target : pel::fast_kernel_targets()) {
      if (std::strcmp(hwy::TargetName(target), name) == 0) {
        hwy::SetSupportedTargetsForTest(target);
        return true;
      }
    }
    std::fprintf(stderr, "kernel_bench: no kernel for instruction set %s here\n", name);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  if (!force_kernel_target(args)) return 1;
  const unsigned all = pel::machine_threads();
  std::map<std::string, std::uint64_t> work;  // lane iterations of each region

  for (const pel::Region& r : regions) {
    const pel::ScanRegion region = r.scan();
    work[r.name] = scan_all(region, all, pel::Kernel::fast);
    for (const auto& [kernel, label] :
         {std::pair{pel::Kernel::plain, "plain"}, std::pair{pel::Kernel::fast, "fast"}}) {
      for (unsigned threads : {1u, all}) {
        const std::uint64_t lane_iterations = work[r.name];
        benchmark::RegisterBenchmark(
            run_name(r, label, threads).c_str(),
            [region, threads, kernel = kernel, lane_iterations](benchmark::State& state) {
              for (auto _ : state) {
                benchmark::DoNotOptimize(scan_all(region, threads, kernel));
              }
              state.counters["lane_iter/s"] = benchmark::Counter(
                  static_cast<double>(lane_iterations) * static_cast<double>(state.iterations()),
                  benchmark::Counter::kIsRate);
            })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", fastest)
            ->MinTime(0.3);
      }
    }
  }

  // The inner loop alone: one thread, the kernel called on the whole picture at once. The
  // cusp 0.25 + 0i creeps towards 0.5 without escaping or meeting a cycle within the cap, so
  // a block of it keeps every lane busy to the end.
  struct Block {
    std::string name;
    std::vector<double> reals;
    std::vector<double> imags;
  };
  std::vector<Block> blocks;
  const std::string peer_prefix = "lockstep_peer/";
  blocks.push_back(
      {"inner_loop/cusp_256x256", std::vector<double>(256, 0.25), std::vector<double>(256, 0.0)});
  for (const pel::Region& r : regions) {
    const pel::ScanRegion region = r.scan();
    Block b{std::string("inner_loop/") + r.name, {}, {}};
    for (int y = 0; y < r.ydots; ++y) b.reals.push_back(pel::line_real(region, y));
    for (int x = 0; x < r.xdots; ++x) b.imags.push_back(pel::pel_imag(region, x));
    blocks.push_back(std::move(b));
  }
  const double clock_hz = std::max({measured_clock_hz(), measured_clock_hz(), measured_clock_hz()});
  // The peer's counts must be the kernel's: a ratio between kernels that differ is no ratio.
  for (const Block& b : blocks) {
    std::vector<std::int16_t> ours(b.reals.size() * b.imags.size());
    std::vector<std::int16_t> peer(ours.size());
    pel::escape_counts_fast(b.reals, b.imags, ours);
    pel::lockstep_peer_counts(b.reals, b.imags, peer);
    if (ours != peer) {
      std::fprintf(stderr, "kernel_bench: the peer's counts differ from the kernel's on %s\n",
                   b.name.c_str());
      return 1;
    }
  }
  for (const Block& b : blocks) {
    benchmark::RegisterBenchmark(
        b.name.c_str(),
        [&b, clock_hz](benchmark::State& state) {
          std::vector<std::int16_t> counts(b.reals.size() * b.imags.size());
          // The kernel is timed as the scan runs it, without its statistics; they come from
          // one run of their own, the same for every run.
          pel::KernelStats one;
          pel::escape_counts_fast(b.reals, b.imags, counts, &one);
          for (auto _ : state) {
            pel::escape_counts_fast(b.reals, b.imags, counts);
            benchmark::DoNotOptimize(counts.data());
          }
          const auto runs = static_cast<std::uint64_t>(state.iterations());
          pel::KernelStats stats;
          stats.lane_slots = one.lane_slots * runs;
          stats.lane_iterations = one.lane_iterations * runs;
          state.counters["lane_slots/s"] = benchmark::Counter(static_cast<double>(stats.lane_slots),
                                                              benchmark::Counter::kIsRate);
          // The share of lane slots spent on a pel; the rest idled at the end of the block or
          // ran past the cap until the next check.
          state.counters["busy"] =
              static_cast<double>(stats.lane_iterations) / static_cast<double>(stats.lane_slots);
          // Clock cycles per lane slot: the clock divided by the slot rate.
          state.counters["cycles/slot"] =
              benchmark::Counter(static_cast<double>(stats.lane_slots) / clock_hz,
                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        })
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", fastest)
        ->MinTime(0.3);
    benchmark::RegisterBenchmark(
        (peer_prefix + b.name.substr(b.name.find('/') + 1)).c_str(),
        [&b](benchmark::State& state) {
          std::vector<std::int16_t> counts(b.reals.size() * b.imags.size());
          for (auto _ : state) {
            pel::lockstep_peer_counts(b.reals, b.imags, counts);
            benchmark::DoNotOptimize(counts.data());
          }
        })
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", fastest)
        ->MinTime(0.3);
  }
  // The floor: the kernel's step loop alone on the cusp, as many steps as the cap allows,
  // with no checks, no hand-over and no idle lanes.
  constexpr std::int64_t floor_steps = pel::largest_count;
  benchmark::RegisterBenchmark(
      "step_loop_alone",
      [clock_hz](benchmark::State& state) {
        for (auto _ : state) {
          benchmark::DoNotOptimize(pel::fast_kernel_steps_alone(0.25, 0.0, floor_steps));
        }
        const double slots = static_cast<double>(floor_steps) *
                             static_cast<double>(pel::fast_kernel_lanes()) *
                             static_cast<double>(state.iterations());
        state.counters["cycles/slot"] = benchmark::Counter(
            slots / clock_hz, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
      })
      ->Unit(benchmark::kMicrosecond)
      ->ComputeStatistics("min", fastest)
      ->MinTime(0.3);

  // Ten repetitions, interleaved at random with those of the other benchmarks and reported
  // by the fastest, unless the command line says otherwise.
  char repetitions[] = "--benchmark_repetitions=10";
  char interleaved[] = "--benchmark_enable_random_interleaving=true";
  char aggregates_only[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions, interleaved, aggregates_only});
  int arg_count = static_cast<int>(args.size());
  benchmark::Initialize(&arg_count, args.data());
  const std::string machine = machine_name();
  std::printf(
      "machine: %s, %u threads, clock about %.2f GHz\n"
      "kernel: %s, %zu doubles per vector, %zu lanes in flight; lockstep peer: %s\n",
      machine.c_str(), all, clock_hz / 1e9, pel::fast_kernel_target(),
      pel::fast_kernel_vector_lanes(), pel::fast_kernel_lanes(), pel::lockstep_peer_target());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-26s %14s %14s %14s %14s %9s %9s %9s\n", "lane iterations per second",
              "plain 1 thread", "fast 1 thread", "plain all", "fast all", "fast/pl 1", "fast/pl N",
              "fastN/pl1");
  for (const pel::Region& r : regions) {
    const double w = static_cast<double>(work[r.name]);
    const double p1 = reporter.seconds(run_name(r, "plain", 1));
    const double f1 = reporter.seconds(run_name(r, "fast", 1));
    const double pn = reporter.seconds(run_name(r, "plain", all));
    const double fn = reporter.seconds(run_name(r, "fast", all));
    if (p1 <= 0 || f1 <= 0 || pn <= 0 || fn <= 0) continue;
    std::printf("%-26s %14.3e %14.3e %14.3e %14.3e %8.1fx %8.1fx %8.1fx\n", r.name.c_str(), w / p1,
                w / f1, w / pn, w / fn, p1 / f1, pn / fn, p1 / fn);
  }

  const double floor = reporter.counter("step_loop_alone", "cycles/slot");
  std::printf("\nOne thread, %s on %s:\n", pel::fast_kernel_target(), machine.c_str());
  std::printf("%-24s %9s %9s %9s %11s %6s %10s %9s %9s\n", "", "ours ms", "peer ms", "peer/ours",
              "cycles/slot", "busy", "cycles/it", "slot/flr", "it/flr");
  for (const Block& b : blocks) {
    const std::string region = b.name.substr(b.name.find('/') + 1);
    const double ours = reporter.seconds(b.name);
    const double peer = reporter.seconds(peer_prefix + region);
    const double cycles = reporter.counter(b.name, "cycles/slot");
    const double busy = reporter.counter(b.name, "busy");
    if (ours <= 0 || peer <= 0 || cycles <= 0 || busy <= 0 || floor <= 0) continue;
    std::printf("%-24s %9.2f %9.2f %8.2fx %11.3f %5.1f%% %10.3f %8.2fx %8.2fx\n", region.c_str(),
                1e3 * ours, 1e3 * peer, peer / ours, cycles, 100.0 * busy, cycles / busy,
                cycles / floor, cycles / busy / floor);
  }
  std::printf(
      "step loop alone (the floor): %.3f cycles per lane slot\n"
      "(a lane slot is one lane for one step; cycles/it counts only the slots spent on a pel;\n"
      " slot/flr and it/flr divide them by the floor. The floating-point limit is about %.2f\n"
      " cycles per slot: nine operations a step on two multiply and two add pipes as wide\n"
      " as the vector, %zu doubles)\n",
      floor, 9.0 / (4.0 * static_cast<double>(pel::fast_kernel_vector_lanes())),
      pel::fast_kernel_vector_lanes());
  benchmark::Shutdown();
  return 0;
}
