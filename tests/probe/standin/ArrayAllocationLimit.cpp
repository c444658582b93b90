// The probe tests' array allocator: refuses any array larger than 256 MiB, as a real heap
// refuses one it cannot hold, so that an absurd count from the driver fails to allocate on
// every build instead of committing gigabytes (or aborting under a sanitizer's allocator).
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
constexpr std::size_t kLargestArray = std::size_t{256} << 20;

void* AllocateArray(std::size_t size) noexcept {
  if (size > kLargestArray)
    return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new[](std::size_t size) {
  if (void* p = AllocateArray(size))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateArray(size);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
