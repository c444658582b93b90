// What each goal is measured against: the atomics and the lock that the presenters' hot paths
// cannot do without, done alone.
//
// Checked in the generated code of both builds (objdump -d --no-show-raw-insn orvex_bench, the
// loop between the benchmark's KeepRunning test and its back edge):
// - 3 seq_cst loads: three plain loads (mov/movzbl) from three different addresses;
// - 4 seq_cst stores: four stores to four addresses, each an xchg (Clang 14 and GCC 12 alike;
//   a compiler that stores with mov must follow it with mfence);
// - 1 seq_cst store: one xchg;
// - the mutex pair: a call of pthread_mutex_lock and one of pthread_mutex_unlock.
// Before the atomics had external linkage, Clang dropped the stores to globals that nobody read
// and folded one of the loads.

#include "bench/Baselines.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace orvex::bench {

std::atomic<bool> gBaselineFlagA{false};
std::atomic<bool> gBaselineFlagB{false};
std::atomic<bool> gBaselineFlagC{false};
std::atomic<std::int32_t> gBaselineWidth{0};
std::atomic<std::int32_t> gBaselineHeight{0};
std::atomic<std::intptr_t> gBaselineSurface{0};

namespace {

// The idle frame's own loads: the clean-up flag and the two news flags.
void BM_Baseline3SeqCstLoads(benchmark::State& state) {
  for (auto _ : state) {
    const bool a = gBaselineFlagA.load();
    const bool b = gBaselineFlagB.load();
    const bool c = gBaselineFlagC.load();
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_Baseline3SeqCstLoads);

// The Direct3D 9Ex surface callback's stores: width, height, surface, flag.
void BM_Baseline4SeqCstStores(benchmark::State& state) {
  std::int32_t n = 0;
  for (auto _ : state) {
    gBaselineWidth.store(n);
    gBaselineHeight.store(n);
    gBaselineSurface.store(n);
    gBaselineFlagA.store(true);
    ++n;
  }
}
BENCHMARK(BM_Baseline4SeqCstStores);

// The Direct3D 9Ex frame callback's one store.
void BM_Baseline1SeqCstStore(benchmark::State& state) {
  for (auto _ : state)
    gBaselineFlagB.store(true);
}
BENCHMARK(BM_Baseline1SeqCstStore);

// The DXVA-HD callbacks' lock: an uncontended lock/unlock pair of the mutex a runtime's monitor
// would be built on.
void BM_BaselineRecursiveTimedMutexPair(benchmark::State& state) {
  std::recursive_timed_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
}
BENCHMARK(BM_BaselineRecursiveTimedMutexPair);

}  // namespace
}  // namespace orvex::bench
