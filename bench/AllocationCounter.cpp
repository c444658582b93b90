#include "bench/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Relaxed: a count read after the measured loop on the same thread, nothing ordered by it.
std::atomic<std::uint64_t> gAllocations{0};
}  // namespace

namespace orvex::bench {
std::uint64_t AllocationCount() {
  return gAllocations.load(std::memory_order_relaxed);
}
}  // namespace orvex::bench

// Every plain and array new of the benchmark binary and the libraries it loads goes through here.
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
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
