#include "tests/allocations/CountingAllocator.h"

#include <cstdlib>
#include <new>

namespace {
thread_local std::uint64_t allocations = 0;
thread_local const void* watched = nullptr;
thread_local std::size_t watchedSize = 0;

void Deallocate(void* p, std::size_t size) noexcept {
  if (p != nullptr && p == watched) {
    watchedSize = size;
    watched = nullptr;
  }
  std::free(p);
}

void* CountedAllocate(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}
}  // namespace

namespace allocation_counting {
std::uint64_t AllocationsOnThisThread() noexcept {
  return allocations;
}
void Watch(const void* block) noexcept {
  watched = block;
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
