#pragma once

// Inspection of the collector for tests and the sample application; the system never uses it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::runtime::testing {

struct MemoryPressureCall {
  enum class Kind : std::uint8_t { kAdd, kRemove };
  Kind kind;
  std::int64_t bytes;
};

// Sum of every AddMemoryPressure less every RemoveMemoryPressure so far.
std::int64_t MemoryPressureTotal();
// The most recent calls, oldest first (a fixed ring of the last kMemoryPressureHistory calls,
// so recording never allocates), and the number of calls ever made.
inline constexpr std::size_t kMemoryPressureHistory = 4096;
std::vector<MemoryPressureCall> MemoryPressureCalls();
std::uint64_t MemoryPressureCallCount();
void ClearMemoryPressureCalls();

// Objects the collector knows of that have not been reclaimed.
std::size_t LiveObjectCount();
// Finalisers that have run so far.
std::uint64_t FinalizersRun();
// Handles allocated and not yet freed.
std::size_t AllocatedHandleCount();

}  // namespace platform::runtime::testing
