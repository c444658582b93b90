#include <gtest/gtest.h>

#include "tests/allocations/CountingAllocator.h"
#include "tests/dx9ex/DX9ExFixture.h"
#include "tests/dxva/DXVAFixture.h"
#include "tests/support/WindowStoreSeam.h"

// A clean-up on another thread during the UI thread's work leaves the freeing of the record to
// the UI thread; it frees it there, when that work ends, with a sized delete as well.

namespace dxva_test {
namespace {

TEST_F(DXVATest, RecordLeftToTheFrameIsFreedThereWithASizedDelete) {
  Connect();
  allocation_counting::Watch(record);
  {
    test_support::WindowStoreSeam seam(
        [&] { presenter->Dispose(); },
        [] { EXPECT_EQ(allocation_counting::DeallocatedSize(), 0u); });
    Frame();
    ASSERT_TRUE(seam.Ran());
  }
  EXPECT_EQ(allocation_counting::DeallocatedSize(), sizeof(WindowsVideoControlDetails));
}

}  // namespace
}  // namespace dxva_test

namespace dx9ex_test {
namespace {

TEST_F(DX9ExTest, RecordLeftToAWindowUpdateIsFreedThereWithASizedDelete) {
  allocation_counting::Watch(record);
  {
    test_support::WindowStoreSeam seam(
        [&] { presenter->Dispose(); },
        [] { EXPECT_EQ(allocation_counting::DeallocatedSize(), 0u); });
    Frame();
    ASSERT_TRUE(seam.Ran());
  }
  EXPECT_EQ(allocation_counting::DeallocatedSize(), sizeof(WindowsVideoControlDetails));
}

}  // namespace
}  // namespace dx9ex_test
