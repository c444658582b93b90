// The benchmarks' main: runs them, then prints each goal from the paired figures of this run
// (every repetition's rounds pooled): the median of the per-round differences with their 25th
// and 75th percentiles.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Samples.h"
#include "platform/runtime/GC.h"
#include "platform/wpf/CompositionThread.h"

namespace {

using orvex::bench::Samples;
using orvex::bench::Spread;
using orvex::bench::SpreadOf;

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos)
        return line.substr(colon + 2);
    }
  }
  return "unknown";
}

const char* Abi() {
#if defined(__x86_64__)
  return "x86-64";
#elif defined(__i386__)
  return "i386 (32-bit x86)";
#else
  return "unknown";
#endif
}

// "median (p25 to p75)" in a fixed width.
std::string Format(const Spread& s, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f (%.*f..%.*f)", decimals, s.p50, decimals, s.p25, decimals,
                s.p75);
  return text;
}

Spread SeriesSpread(const std::string& key, const char* series) {
  const std::vector<double>* values = Samples(key + "#" + series);
  return values ? SpreadOf(*values) : Spread{};
}

// The per-round ratios of two series of the same rounds.
Spread RatioSpread(const std::string& key) {
  const std::vector<double>* ours = Samples(key + "#ours");
  const std::vector<double>* base = Samples(key + "#base");
  if (!ours || !base || ours->size() != base->size())
    return {};
  std::vector<double> ratios;
  ratios.reserve(ours->size());
  for (std::size_t i = 0; i < ours->size(); ++i)
    if ((*base)[i] != 0)
      ratios.push_back((*ours)[i] / (*base)[i]);
  return SpreadOf(ratios);
}

void PrintSummary() {
  std::printf("\nGoal summary (%s, %ld CPUs online, %s, %s)\n", CpuModel().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN), Abi(),
#if defined(__clang__)
              "Clang " __clang_version__
#else
              "GCC " __VERSION__
#endif
  );
  std::printf(
      "Paired figures: each round runs the presenter's path and the other arms on the same scene;\n"
      "printed: the median of the per-round differences (25th..75th percentile), in ns.\n\n");

  std::printf(
      "Callbacks (per call) and the frame without news (per frame): ours = presenter - empty\n"
      "entry point (or empty frame handler); baseline = its work in the same entry point - "
      "empty.\n");
  std::printf("%-24s %7s %-22s %-22s %-22s %6s %s\n", "path", "rounds", "ours", "baseline",
              "ours/baseline", "limit", "result");
  constexpr double kRatioLimit = 1.5;
  bool unresolved = false;
  for (const char* key : {"DX9Ex idle frame", "DX9Ex surface callback", "DX9Ex frame callback",
                          "DXVA surface callback", "DXVA renderer callback"}) {
    const Spread ours = SeriesSpread(key, "ours");
    const Spread base = SeriesSpread(key, "base");
    if (ours.count == 0 || base.count == 0) {
      std::printf("%-24s (did not run)\n", key);
      continue;
    }
    // The goal compares the medians; the per-round ratios give its spread. A baseline that is
    // not above 0 in three rounds of four (its 25th percentile) costs too little for the clock
    // to resolve, and its median, a few tenths of a nanosecond either side of 0, gives no ratio.
    char ratioText[64] = "-";
    const char* result = "unresolved";
    if (base.p25 > 0) {
      const double ratio = ours.p50 / base.p50;
      const Spread ratios = RatioSpread(key);
      std::snprintf(ratioText, sizeof ratioText, "%.2f (%.2f..%.2f)", ratio, ratios.p25,
                    ratios.p75);
      result = ratio <= kRatioLimit ? "met" : "MISSED";
    } else {
      unresolved = true;
    }
    std::printf("%-24s %7zu %-22s %-22s %-22s %5.1fx %s\n", key, ours.count,
                Format(ours, 2).c_str(), Format(base, 2).c_str(), ratioText, kRatioLimit, result);
  }

  if (unresolved)
    std::printf(
        "unresolved: the baseline's 25th percentile is not above 0 at the clock's resolution (the\n"
        "block's time over its calls), so that no ratio can be taken; ours is printed beside "
        "it.\n");
  std::printf(
      "\nDrawn frames (per frame, from before the news to the frame clock's last handler):\n"
      "ours = presenter - the same platform work; with calls = presenter - what is not ours\n"
      "(the entry point, renderFrame, the renderer's reference), so that the platform calls\n"
      "the presenter makes count as ours. The limit is on the latter.\n");
  std::printf("%-32s %-10s %7s %-24s %-24s %6s %s\n", "path", "size", "rounds", "ours",
              "ours with calls", "limit", "result");
  constexpr double kFrameLimit = 1000;
  for (const char* size : {"320x180", "1920x1080"}) {
    for (const char* path : {"DX9Ex drawn frame, same surface", "DX9Ex drawn frame, new surface",
                             "DXVA frame, same surface", "DXVA frame, new surface"}) {
      const std::string key = std::string(path) + "|" + size;
      const Spread ours = SeriesSpread(key, "ours");
      const Spread withCalls = SeriesSpread(key, "withcalls");
      if (ours.count == 0) {
        std::printf("%-32s %-10s (did not run)\n", path, size);
        continue;
      }
      std::printf("%-32s %-10s %7zu %-24s %-24s %4.0fns %s\n", path, size, ours.count,
                  Format(ours, 1).c_str(), Format(withCalls, 1).c_str(), kFrameLimit,
                  withCalls.p50 <= kFrameLimit ? "met" : "MISSED");
    }
  }

  std::printf(
      "\nAfter its last handler the frame clock hands the dirty images to the render thread\n"
      "(the platform's; per frame):\n");
  for (const char* spacing : {"back to back", "after sleep", "after work"}) {
    for (const char* size : {"320x180", "1920x1080"}) {
      const Spread s = SeriesSpread(std::string("hand-over|") + size + "|" + spacing, "ns");
      if (s.count != 0)
        std::printf("  %-10s %-13s %5zu frames %s\n", size, spacing, s.count, Format(s, 0).c_str());
    }
  }
  std::printf(
      "  back to back: each frame right after the previous frame's copy; after sleep: frames a\n"
      "  240 Hz period apart, the UI thread's CPU just woken; after work: the same with 200 us\n"
      "  of work before the hand-over. Each wakes the render thread if it has gone to sleep.\n");
  if (const std::vector<double>* allocations = Samples("DX9Ex idle frame#allocs")) {
    double total = 0;
    for (double a : *allocations)
      total += a;
    std::printf("DX9Ex idle frame allocations over the whole run: %.0f (goal 0) %s\n", total,
                total == 0 ? "met" : "MISSED");
  }
}

// Starts the platform's threads (the render thread, the collector's finaliser), then keeps this
// thread alone on the first CPU it was given and moves every other thread of the process to the
// rest: the benchmarks run on one CPU and the copies on another, as in an application whose UI
// thread has a CPU of its own, instead of the system waking the render thread on the benchmark's
// CPU.
//
// With ORVEX_BENCH_PLACEMENT=system only this thread is kept to the first CPU, and the system
// places the others: it then mostly wakes the render thread on this thread's CPU, where the
// copies evict this thread's caches and a hand-over wakes nobody on another CPU.
void PlaceThreads() {
  platform::wpf::CompositionThread::WaitForComposition();
  platform::runtime::GC::Collect();
  const char* placement = std::getenv("ORVEX_BENCH_PLACEMENT");
  const bool apart = placement == nullptr || std::string(placement) != "system";
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
    return;
  int first = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu)
    if (CPU_ISSET(cpu, &allowed))
      first = cpu;
  cpu_set_t others = allowed;
  CPU_CLR(first, &others);
  int moved = 0;
  if (apart && CPU_COUNT(&others) > 0) {
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    if (DIR* tasks = opendir("/proc/self/task")) {
      while (const dirent* entry = readdir(tasks)) {
        const auto tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid > 0 && tid != self && sched_setaffinity(tid, sizeof others, &others) == 0)
          ++moved;
      }
      closedir(tasks);
    }
  }
  cpu_set_t own;
  CPU_ZERO(&own);
  CPU_SET(first, &own);
  sched_setaffinity(0, sizeof(own), &own);
  if (apart)
    std::printf("benchmarks on CPU %d of the %d allowed; %d other threads on the rest\n", first,
                CPU_COUNT(&allowed), moved);
  else
    std::printf(
        "benchmarks on CPU %d of the %d allowed; the other threads where the system puts\n"
        "them (ORVEX_BENCH_PLACEMENT=system)\n",
        first, CPU_COUNT(&allowed));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  PlaceThreads();
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  benchmark::Shutdown();
  return 0;
}
