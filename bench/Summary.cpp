// The benchmarks' main: runs them, then prints each goal from the figures of this one run as
// total, the platform's share (measured alone by the PlatformShares benchmarks), ours = total -
// platform, and ours against the goal's baseline. With --benchmark_repetitions the medians are
// used; a frame benchmark counts by its median frame.

#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/FrameTiming.h"
#include "platform/wpf/CompositionThread.h"

namespace {

// Passes every run on to the console and keeps the real time per iteration, in nanoseconds, of
// each benchmark: the median where repetitions made one, else the single run.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // A custom reporter does not get the colour flag: colour only on a terminal.
  CollectingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred)
        continue;
      // Without the run's decorations (manual time, repetitions): the function and its arguments.
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty())
        name += "/" + run.run_name.args;
      const double ns = run.GetAdjustedRealTime() * ToNanoseconds(run.time_unit);
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          medians_[name] = ns;
          CopyCounters(name, run);
        }
      } else if (medians_.find(name) == medians_.end()) {
        singles_[name] = ns;
        CopyCounters(name, run);
      }
    }
  }

  // Nanoseconds per iteration of `name`, or a negative number if it did not run. A frame
  // benchmark's figure is its median frame (the median of the repetitions' medians).
  double Time(const std::string& name) const {
    if (const double median = Counter(name, orvex::bench::kMedianFrameCounter); median >= 0)
      return median;
    if (auto it = medians_.find(name); it != medians_.end())
      return it->second;
    if (auto it = singles_.find(name); it != singles_.end())
      return it->second;
    return -1;
  }
  double Counter(const std::string& name, const std::string& counter) const {
    auto it = counters_.find(name + "#" + counter);
    return it == counters_.end() ? -1 : it->second;
  }

 private:
  static double ToNanoseconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1;
      case benchmark::kMicrosecond:
        return 1e3;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kSecond:
        return 1e9;
    }
    return 1;
  }
  void CopyCounters(const std::string& name, const Run& run) {
    for (const auto& [key, counter] : run.counters) {
      // An aggregate's counter is the aggregate of the repetitions' counters; the allocation
      // count is wanted at its worst, so repetitions keep the largest seen.
      auto& slot = counters_[name + "#" + key];
      slot = std::max(slot, counter.value);
    }
  }

  std::map<std::string, double> medians_;
  std::map<std::string, double> singles_;
  std::map<std::string, double> counters_;
};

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

// One goal: a presenter path, the platform benchmarks that make up its share, and either a
// baseline with the largest ratio allowed or an absolute limit for our part.
struct Goal {
  const char* label;
  std::string total;
  std::vector<std::string> platform;
  std::string baseline;  // empty: the limit is in nanoseconds
  double limit;
};

std::vector<Goal> Goals() {
  const std::string clock = "BM_PlatformFrameClockEmptyHandler";
  const std::string render = "BM_PlatformRenderFrame";
  const std::string pressure = "BM_PlatformAddMemoryPressure";
  const std::string stores4 = "BM_Baseline4SeqCstStores";
  const std::string mutexPair = "BM_BaselineRecursiveTimedMutexPair";
  auto span = [](const char* size, bool tryLock, bool newSurface) {
    return std::string("BM_PlatformImageLockSpan/") + size + "/try:" + (tryLock ? "1" : "0") +
           "/new:" + (newSurface ? "1" : "0");
  };
  std::vector<Goal> goals = {
      {"DX9Ex idle frame", "BM_DX9ExIdleFrame", {clock}, "BM_Baseline3SeqCstLoads", 1.5},
      {"DX9Ex surface callback",
       "BM_DX9ExSurfaceCallback",
       {"BM_PlatformEntryPointSurface"},
       stores4,
       1.5},
      {"DX9Ex frame callback",
       "BM_DX9ExFrameCallback",
       {"BM_PlatformEntryPointNoArgs"},
       "BM_Baseline1SeqCstStore",
       1.5},
      {"DXVA surface callback",
       "BM_DXVAVideoSurfaceUpdated",
       {"BM_PlatformEntryPointSurfaceUnsigned"},
       mutexPair,
       1.5},
      {"DXVA renderer callback",
       "BM_DXVARegisterRenderParamsChanged",
       {"BM_PlatformEntryPointPointer"},
       mutexPair,
       1.5},
  };
  for (const char* size : {"w:320/h:180", "w:1920/h:1080"}) {
    const std::string s = size;
    // The lock span is timed within a frame, as the presenters' frames are: it holds the frame
    // clock's share too.
    goals.push_back({"DX9Ex drawn frame, same surface",
                     "BM_DX9ExDrawnFrameSameSurface/" + s,
                     {"BM_PlatformEntryPointNoArgs", render, span(size, false, false)},
                     "",
                     1000});
    goals.push_back({"DX9Ex drawn frame, new surface",
                     "BM_DX9ExDrawnFrameNewSurface/" + s,
                     {"BM_PlatformEntryPointSurface", render, span(size, false, true), pressure},
                     "",
                     1000});
    goals.push_back({"DXVA frame, same surface",
                     "BM_DXVAFrameSameSurface/" + s,
                     {render, span(size, true, false)},
                     "",
                     1000});
    goals.push_back({"DXVA frame, new surface",
                     "BM_DXVAFrameNewSurface/" + s,
                     {"BM_PlatformEntryPointSurfaceUnsigned", render, span(size, true, true),
                      pressure, "BM_PlatformSurfaceAddRefRelease"},
                     "",
                     1000});
  }
  return goals;
}

void PrintSummary(const CollectingReporter& results) {
  std::printf("\nGoal summary (%s, %s, %s)\n", CpuModel().c_str(), Abi(),
#if defined(__clang__)
              "Clang " __clang_version__
#else
              "GCC " __VERSION__
#endif
  );
  std::printf("times in ns per call (frames: the median frame); ours = total - platform\n");
  std::printf("%-34s %-14s %10s %10s %10s %10s %9s %7s %s\n", "path", "size", "total", "platform",
              "ours", "baseline", "ours/base", "limit", "result");
  for (const Goal& goal : Goals()) {
    const double total = results.Time(goal.total);
    double platform = 0;
    bool complete = total >= 0;
    for (const std::string& share : goal.platform) {
      const double t = results.Time(share);
      complete = complete && t >= 0;
      platform += t;
    }
    const double baseline = goal.baseline.empty() ? 0 : results.Time(goal.baseline);
    complete = complete && baseline >= 0;
    const std::string& name = goal.total;
    const auto slash = name.find('/');
    const std::string size = slash == std::string::npos ? "" : name.substr(slash + 1);
    if (!complete) {
      std::printf("%-34s %-14s (not all of its benchmarks ran)\n", goal.label, size.c_str());
      continue;
    }
    const double ours = total - platform;
    if (goal.baseline.empty()) {
      std::printf("%-34s %-14s %10.1f %10.1f %10.1f %10s %9s %5.0fns %s\n", goal.label,
                  size.c_str(), total, platform, ours, "-", "-", goal.limit,
                  ours <= goal.limit ? "met" : "MISSED");
    } else {
      const double ratio = ours / baseline;
      std::printf("%-34s %-14s %10.2f %10.2f %10.2f %10.2f %9.2f %6.1fx %s\n", goal.label,
                  size.c_str(), total, platform, ours, baseline, ratio, goal.limit,
                  ratio <= goal.limit ? "met" : "MISSED");
    }
  }
  std::printf(
      "The frames above end with their last handler. After it the frame clock hands the\n"
      "dirty images to the render thread (platform, measured alone):\n");
  for (const char* size : {"w:320/h:180", "w:1920/h:1080"}) {
    const double handOver = results.Time(std::string("BM_PlatformFrameHandOver/") + size);
    if (handOver >= 0)
      std::printf("  %-14s %10.1f ns\n", size, handOver);
  }
  const double allocations = results.Counter("BM_DX9ExIdleFrame", "allocs");
  if (allocations >= 0)
    std::printf("DX9Ex idle frame allocations over the whole run: %.0f (goal 0) %s\n", allocations,
                allocations == 0 ? "met" : "MISSED");
}

// The render thread is started while this thread may still run on every CPU it was given, so that
// it inherits them all; then this thread keeps to the first. Pinned to two CPUs, the benchmarks
// run on one and the copies on the other, instead of a frame sharing its CPU with the copy that
// the previous frame started.
void KeepToFirstCpuAfterStartingTheRenderThread() {
  platform::wpf::CompositionThread::WaitForComposition();
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
    return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      cpu_set_t first;
      CPU_ZERO(&first);
      CPU_SET(cpu, &first);
      sched_setaffinity(0, sizeof(first), &first);
      std::printf("benchmarks on CPU %d, of %d allowed\n", cpu, CPU_COUNT(&allowed));
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  KeepToFirstCpuAfterStartingTheRenderThread();
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
