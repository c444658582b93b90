#include "bench/AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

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

// Types aligned beyond the default come through these, counted the same.
void* operator new(std::size_t size, std::align_val_t alignment) {
  ++tAllocations;
  const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
#if defined(_WIN32)
  if (void* p = _aligned_malloc(size == 0 ? 1 : size, align))
    return p;
#else
  void* p = nullptr;
  if (posix_memalign(&p, align, size == 0 ? 1 : size) == 0)
    return p;
#endif
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept {
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}
void operator delete[](void* p, std::align_val_t alignment) noexcept {
  operator delete(p, alignment);
}
void operator delete(void* p, std::size_t, std::align_val_t alignment) noexcept {
  operator delete(p, alignment);
}
void operator delete[](void* p, std::size_t, std::align_val_t alignment) noexcept {
  operator delete(p, alignment);
}
