#pragma once

#include <atomic>
#include <cstdint>

// The baselines' atomics have external linkage and are read by nobody the compiler can see, so
// that it must keep every load and store that a baseline makes.
namespace orvex::bench {

extern std::atomic<bool> gBaselineFlagA;
extern std::atomic<bool> gBaselineFlagB;
extern std::atomic<bool> gBaselineFlagC;
extern std::atomic<std::int32_t> gBaselineWidth;
extern std::atomic<std::int32_t> gBaselineHeight;
extern std::atomic<std::intptr_t> gBaselineSurface;

}  // namespace orvex::bench
