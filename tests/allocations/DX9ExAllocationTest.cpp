#include "tests/allocations/CountingAllocator.h"
#include "tests/dx9ex/DX9ExFixture.h"

namespace dx9ex_test {
namespace {

using allocation_counting::AllocationScope;

// The hot paths: a composition frame without news on the UI thread, and the surface and frame
// callbacks that the renderer's threads make. Neither may allocate.
TEST_F(DX9ExTest, IdleFrameAndSurfaceAndFrameCallbacksAllocateNothing) {
  Connect();
  IDirect3DSurface9* a = NewSurface(16, 16);
  IDirect3DSurface9* b = NewSurface(16, 16);
  Deliver(a, 16, 16);
  Frame();  // drawn: makes the accounting object and the front buffer
  ASSERT_EQ(renderer.CallCount(Op::kRenderFrame), 1u);

  {
    AllocationScope scope;
    for (int i = 0; i < 100; ++i)
      platform::wpf::FrameClock::Tick();
    EXPECT_EQ(scope.Count(), 0u) << "frames without news";
  }
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u) << "those frames had no news";

  {
    AllocationScope scope;
    for (int i = 0; i < 100; ++i) {
      renderer::CallVideoSurfaceUpdated(record, i % 2 == 0 ? b : a, 16, 16);
      renderer::CallVideoFrameReady(record);
    }
    EXPECT_EQ(scope.Count(), 0u) << "surface and frame callbacks";
  }
  Frame();
  EXPECT_EQ(Image()->BackBuffer(), reinterpret_cast<std::intptr_t>(a)) << "the callbacks ran";
}

// The clean-up frees the registration record with a sized delete.
TEST_F(DX9ExTest, CleanUpFreesTheRecordWithASizedDelete) {
  allocation_counting::Watch(record);
  presenter->Dispose();
  EXPECT_EQ(allocation_counting::DeallocatedSize(), sizeof(WindowsVideoControlDetails));
}

}  // namespace
}  // namespace dx9ex_test
