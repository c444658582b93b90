/*
 * Replaces the global operator new and delete, so that each new adds one to a count and the delete
 * of a watched block notes the size it was given. The aligned forms have their own pair of
 * helpers, because on Windows memory from _aligned_malloc must go back through _aligned_free.
 * Count and watch are kept per thread: a block deleted on another thread leaves this thread's
 * watch unchanged.
 */
#include "tests/allocations/CountingAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace {
// Constant initial values make these usable from the first allocation, even one made before main.
thread_local std::uint64_t allocations = 0;
thread_local const void* watched = nullptr;
thread_local std::size_t watchedSize = 0;

void Deallocate(void* p, std::size_t size) noexcept {
  // The null test matters because an idle watch is null too: without it, deleting null would
  // overwrite the recorded size. The watch ends with the match, so a later block at the same
  // address is not taken for this one.
  if (p != nullptr && p == watched) {
    watchedSize = size;
    watched = nullptr;
  }
  std::free(p);
}

void* CountedAllocate(std::size_t size) {
  ++allocations;
  // operator new must return a non-null pointer even for size 0, while malloc(0) may return null.
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}

// Types aligned beyond the default (the stand-ins' objects that keep a field on a cache line of
// its own) come through the aligned forms: counted the same, so that none goes unseen.
void* CountedAllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  ++allocations;
  // posix_memalign accepts only multiples of the pointer size; raising a smaller alignment still
  // satisfies the request.
  const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
#if defined(_WIN32)
  return _aligned_malloc(size == 0 ? 1 : size, align);
#else
  void* p = nullptr;
  return posix_memalign(&p, align, size == 0 ? 1 : size) == 0 ? p : nullptr;
#endif
}

void DeallocateAligned(void* p, std::size_t size) noexcept {
  if (p != nullptr && p == watched) {
    watchedSize = size;
    watched = nullptr;
  }
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}
}  // namespace

namespace allocation_counting {
std::uint64_t AllocationsOnThisThread() noexcept {
  return allocations;
}
void Watch(const void* block) noexcept {
  watched = block;
  // Drops the size left by an earlier watch, which would otherwise pass for this block's.
  watchedSize = 0;
}
std::size_t DeallocatedSize() noexcept {
  return watchedSize;
}
}  // namespace allocation_counting

void* operator new(std::size_t size) {
  return CountedAllocate(size);
}
void* operator new[](std::size_t size) {
  return CountedAllocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Does not go through CountedAllocate: that throws on failure, and an exception leaving a
  // noexcept function ends the program.
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
  Deallocate(p, allocation_counting::kUnsized);
}
void operator delete[](void* p) noexcept {
  Deallocate(p, allocation_counting::kUnsized);
}
void operator delete(void* p, std::size_t size) noexcept {
  Deallocate(p, size);
}
void operator delete[](void* p, std::size_t size) noexcept {
  Deallocate(p, size);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = CountedAllocateAligned(size, alignment))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  // Counted once, inside the form it calls.
  return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return CountedAllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return CountedAllocateAligned(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept {
  DeallocateAligned(p, allocation_counting::kUnsized);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  DeallocateAligned(p, allocation_counting::kUnsized);
}
void operator delete(void* p, std::size_t size, std::align_val_t) noexcept {
  DeallocateAligned(p, size);
}
void operator delete[](void* p, std::size_t size, std::align_val_t) noexcept {
  DeallocateAligned(p, size);
}
