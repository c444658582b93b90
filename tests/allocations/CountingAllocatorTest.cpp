#include <gtest/gtest.h>

#include <cstdint>

#include "tests/allocations/CountingAllocator.h"

namespace {

using allocation_counting::AllocationScope;

// Types aligned beyond the default (the stand-ins' surfaces and images keep fields on cache lines
// of their own) come through the aligned forms of new and delete: uncounted, they would leave
// every "allocates nothing" test here blind to them.
TEST(CountingAllocatorTest, CountsOverAlignedAllocationsAndSeesTheirSizedDelete) {
  struct alignas(64) Line {
    unsigned char bytes[64];
  };
  AllocationScope scope;
  Line* line = new Line;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(line) % alignof(Line), 0u);
  EXPECT_EQ(scope.Count(), 1u);
  allocation_counting::Watch(line);
  delete line;
  EXPECT_EQ(allocation_counting::DeallocatedSize(), sizeof(Line));
}

}  // namespace
