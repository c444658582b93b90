// The baselines' work, checked in the generated code of both builds (objdump -d -C
// --no-show-raw-insn orvex_bench, each method below, called from its entry point's trampoline):
// - three seq_cst loads: three plain loads (mov/movzbl) from three different addresses;
// - four seq_cst stores: four stores to four addresses, each an xchg (Clang 14 and GCC 12 alike;
//   a compiler that stores with mov must follow it with mfence);
// - one seq_cst store: one xchg;
// - the mutex pair: a call of pthread_mutex_lock and one of pthread_mutex_unlock.
// The atomics have external linkage so that none of these can be dropped or folded.

#include "bench/Baselines.h"

#include <benchmark/benchmark.h>

namespace orvex::bench {

std::atomic<bool> gBaselineFlagA{false};
std::atomic<bool> gBaselineFlagB{false};
std::atomic<bool> gBaselineFlagC{false};
std::atomic<std::int32_t> gBaselineWidth{0};
std::atomic<std::int32_t> gBaselineHeight{0};
std::atomic<std::intptr_t> gBaselineSurface{0};

void BaselineCallbacks::onRegister(ORVEX::WindowsVideoControl::IWindowsVideoControl*) {
  mutex_.lock();
  mutex_.unlock();
}

void BaselineCallbacks::onSignedSurface(void* surface, std::int32_t width, std::int32_t height) {
  gBaselineWidth.store(width);
  gBaselineHeight.store(height);
  gBaselineSurface.store(reinterpret_cast<std::intptr_t>(surface));
  gBaselineFlagA.store(true);
}

void BaselineCallbacks::onUnsignedSurface(void*, std::uint32_t, std::uint32_t) {
  mutex_.lock();
  mutex_.unlock();
}

void BaselineCallbacks::onFrame() {
  gBaselineFlagB.store(true);
}

void BaselineFrameLoads::onRendering(platform::runtime::Object*, const platform::wpf::EventArgs&) {
  const bool a = gBaselineFlagA.load();
  const bool b = gBaselineFlagB.load();
  const bool c = gBaselineFlagC.load();
  benchmark::DoNotOptimize(a);
  benchmark::DoNotOptimize(b);
  benchmark::DoNotOptimize(c);
}

}  // namespace orvex::bench
