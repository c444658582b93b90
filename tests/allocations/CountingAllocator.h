#pragma once

#include <cstddef>
#include <cstdint>

// Counts the allocations made through operator new on the calling thread, so that a test can
// show that a hot path allocates nothing. Linked only into the allocation test executable.
//
// On Windows an executable's replacement of operator new reaches only the code linked into that
// executable, not the code of its DLLs. The system (host, bridge, presenters) is a static library
// linked into the tests, so its allocations are counted there too; the platform stand-ins and the
// renderer library are DLLs in the win32 build, and theirs are not.
namespace allocation_counting {

std::uint64_t AllocationsOnThisThread() noexcept;

// Watches one block's deallocation on this thread: after Watch(p), DeallocatedSize() is the size
// that a sized delete of p passed, kUnsized after a delete of p without a size, and 0 while p has
// not been deleted.
inline constexpr std::size_t kUnsized = static_cast<std::size_t>(-1);
void Watch(const void* block) noexcept;
std::size_t DeallocatedSize() noexcept;

// Allocations made on this thread during its lifetime.
class AllocationScope {
 public:
  AllocationScope() noexcept : start_(AllocationsOnThisThread()) {}
  std::uint64_t Count() const noexcept { return AllocationsOnThisThread() - start_; }

 private:
  std::uint64_t start_;
};

}  // namespace allocation_counting
