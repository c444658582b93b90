#include "bench/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
// Per thread: a benchmark counts its own thread's allocations, not the render thread's.
thread_local std::uint64_t tAllocations = 0;
}  // namespace

namespace orvex::bench {
std::uint64_t AllocationCount() {
  return tAllocations;
}
}  // namespace orvex::bench

// Every plain and array new of the benchmark binary and the libraries it loads goes through here.
void* operator new(std::size_t size) {
  ++tAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
