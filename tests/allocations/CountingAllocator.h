#pragma once

#include <cstdint>

// Counts the allocations made through operator new on the calling thread, so that a test can
// show that a hot path allocates nothing. Linked only into the allocation test executable.
namespace allocation_counting {

std::uint64_t AllocationsOnThisThread() noexcept;

// Allocations made on this thread during its lifetime.
class AllocationScope {
 public:
  AllocationScope() noexcept : start_(AllocationsOnThisThread()) {}
  std::uint64_t Count() const noexcept { return AllocationsOnThisThread() - start_; }

 private:
  std::uint64_t start_;
};

}  // namespace allocation_counting
