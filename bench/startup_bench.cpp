// SPDX-License-Identifier: MIT
// Start-up of whole processes against the floor: pelgrind on a 320 x 200 picture and
// pelpaint with nothing to show (no display, output not a terminal), each started with
// fork and exec and waited for, against a statically linked empty program, and pelgrind
// also against a static program that only writes its two files as it must (the picture
// flushed to the disk before and after its rename). The runs take turns, on one processor
// and then on all this process may use, so the ratios come from the same moments of the
// machine, which is named with its load beside the figures. The one processor is the one
// that was most idle just before.
//
//   startup_bench PELGRIND PELPAINT EMPTY_PROGRAM FILES_FLOOR_PROGRAM [RUNS]  (RUNS: 50)
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Program {
  const char* name;
  std::vector<std::string> argv;
  bool without_display = false;
  std::vector<double> ms;
};

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One run: fork, exec, wait. Standard input and output are /dev/null; false when the
// program could not run or failed.
bool run_once(const Program& program, const cpu_set_t& cpus, double& ms) {
  std::vector<char*> argv;
  for (const std::string& a : program.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const double start = now_ms();
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    sched_setaffinity(0, sizeof cpus, &cpus);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    if (program.without_display) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ms = now_ms() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string first_line_of(const char* path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

std::string processor_model() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown processor";
}

// Each processor's idle time so far, in clock ticks, by number (/proc/stat); empty when
// unknown.
std::vector<long long> idle_ticks() {
  std::vector<long long> idle;
  std::ifstream stat("/proc/stat");
  for (std::string line; std::getline(stat, line);) {
    int cpu = 0;
    long long user = 0, nice = 0, system = 0, idle_now = 0;
    if (std::sscanf(line.c_str(), "cpu%d %lld %lld %lld %lld", &cpu, &user, &nice, &system,
                    &idle_now) != 5 ||
        cpu < 0 || cpu >= CPU_SETSIZE) {
      continue;
    }
    if (idle.size() <= static_cast<std::size_t>(cpu)) idle.resize(cpu + 1, -1);
    idle[static_cast<std::size_t>(cpu)] = idle_now;
  }
  return idle;
}

// The processor of the set that was idle longest over a fifth of a second: the runs on one
// processor then compete least with whatever else the machine runs (a job pinned to the
// first processor, the disk's interrupts). The first of the set when that cannot be told.
int quietest_processor(const cpu_set_t& set) {
  int first = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu) {
    if (CPU_ISSET(cpu, &set)) first = cpu;
  }
  const std::vector<long long> before = idle_ticks();
  const timespec fifth{0, 200'000'000};
  nanosleep(&fifth, nullptr);
  const std::vector<long long> after = idle_ticks();
  int best = first;
  long long most = -1;
  for (std::size_t cpu = 0; cpu < before.size() && cpu < after.size(); ++cpu) {
    if (!CPU_ISSET(cpu, &set) || before[cpu] < 0 || after[cpu] < 0) continue;
    if (after[cpu] - before[cpu] > most) {
      most = after[cpu] - before[cpu];
      best = static_cast<int>(cpu);
    }
  }
  return best;
}

long file_size(const char* name) {
  struct stat s {};
  return ::stat(name, &s) == 0 ? static_cast<long>(s.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s PELGRIND PELPAINT EMPTY_PROGRAM FILES_FLOOR_PROGRAM [RUNS]\n",
                 argv[0]);
    return 2;
  }
  const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 50;
  // The programs by full name: the runs happen in a folder of their own.
  std::string paths[4];
  for (int i = 0; i < 4; ++i) {
    char* path = realpath(argv[i + 1], nullptr);
    if (path == nullptr) {
      std::fprintf(stderr, "startup_bench: %s: %s\n", argv[i + 1], std::strerror(errno));
      return 2;
    }
    paths[i] = path;
    std::free(path);
  }
  const char* base = std::getenv("TMPDIR");
  std::string folder =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pel-startup.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) {
    std::perror("startup_bench: temporary folder");
    return 1;
  }
  const std::vector<std::string> pelgrind_run = {paths[0], "-2.000", "-1.250", "320",
                                                 "200",    "2.500",  "m.tmp"};
  // One run first: it makes the picture pelpaint reads, and its files' sizes are what the
  // floor writes.
  Program first{"pelgrind", pelgrind_run, false, {}};
  cpu_set_t all{};
  sched_getaffinity(0, sizeof all, &all);
  double ignored = 0;
  if (!run_once(first, all, ignored)) {
    std::fprintf(stderr, "startup_bench: %s failed\n", paths[0].c_str());
    return 1;
  }
  const std::string count_bytes = std::to_string(file_size("mandtemp.dat"));
  const std::string image_bytes = std::to_string(file_size("m.tmp"));
  std::vector<Program> programs = {
      {"static empty program", {paths[2]}, false, {}},
      {"static, pelgrind's files only",
       {paths[3], "floor.dat", count_bytes, "floor.img", image_bytes},
       false,
       {}},
      {"pelgrind 320 x 200", pelgrind_run, false, {}},
      {"pelpaint, nothing to show", {paths[1], "m.tmp"}, true, {}},
  };

  const int quiet = quietest_processor(all);
  cpu_set_t one{};
  CPU_ZERO(&one);
  CPU_SET(quiet, &one);
  bool ok = true;
  std::printf(
      "Start-up, whole process (fork, exec, wait), min and median of %d runs taken in "
      "turn, in %s\n",
      runs, folder.c_str());
  std::printf("machine: %s, %d processors; load average before: %s\n", processor_model().c_str(),
              CPU_COUNT(&all), first_line_of("/proc/loadavg").c_str());
  std::printf("the runs on 1 processor take processor %d, the most idle just before\n", quiet);
  std::printf("pelgrind's files: the count file %s bytes, the picture %s bytes\n",
              count_bytes.c_str(), image_bytes.c_str());
  std::printf("%-31s %5s %9s %10s %10s %10s\n", "program", "cpus", "min ms", "median ms",
              "min/empty", "med/empty");
  for (const cpu_set_t* cpus : {&one, &all}) {
    for (Program& p : programs) p.ms.clear();
    for (int r = 0; r < runs && ok; ++r) {
      for (Program& p : programs) {
        double ms = 0;
        if (!run_once(p, *cpus, ms)) {
          std::fprintf(stderr, "startup_bench: %s failed\n", p.argv[0].c_str());
          ok = false;
          break;
        }
        p.ms.push_back(ms);
      }
    }
    if (!ok) break;
    const double floor_min = *std::min_element(programs[0].ms.begin(), programs[0].ms.end());
    const double floor_median = median(programs[0].ms);
    for (const Program& p : programs) {
      const double lo = *std::min_element(p.ms.begin(), p.ms.end());
      const double mid = median(p.ms);
      std::printf("%-31s %5d %9.2f %10.2f %9.2fx %9.2fx\n", p.name, CPU_COUNT(cpus), lo, mid,
                  lo / floor_min, mid / floor_median);
    }
  }
  std::printf("load average after: %s\n", first_line_of("/proc/loadavg").c_str());
  for (const char* name : {"m.tmp", "mandtemp.dat", "floor.dat", "floor.img"}) unlink(name);
  if (chdir("/") == 0) rmdir(folder.c_str());
  return ok ? 0 : 1;
}
