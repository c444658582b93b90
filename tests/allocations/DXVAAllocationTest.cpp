#include <gtest/gtest.h>

#include "tests/allocations/CountingAllocator.h"
#include "tests/dxva/DXVAFixture.h"

namespace dxva_test {
namespace {

using allocation_counting::AllocationScope;

// The steady state of the DXVA-HD path: both renderer callbacks and a frame that renders, keeps
// the same surface and marks it dirty.
TEST_F(DXVATest, CallbacksAndAFrameWithTheSameSurfaceAllocateNothing) {
  Connect();
  IDirect3DSurface9* s = Attached();
  renderer.SetRecording(false);
  test_surfaces::StopRecordingObjectEvents();
  platform::wpf::FrameClock::Tick();  // settles what the first presentations grow
  const auto before = Image()->GetStats();

  AllocationScope scope;
  for (int i = 0; i < 3; ++i) {
    renderer::CallRegisterRenderParamsChanged(record, &renderer);
    renderer::CallVideoSurfaceUpdated(record, s, 16, 8);
    platform::wpf::FrameClock::Tick();
  }
  EXPECT_EQ(scope.Count(), 0u);

  const auto after = Image()->GetStats();
  EXPECT_EQ(after.dirtyRects - before.dirtyRects, 3u);
  EXPECT_EQ(after.backBufferChanges, before.backBufferChanges);
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 5u);  // Connect's, Attached's, the settling one
}

// The clean-up frees the registration record with a sized delete.
TEST_F(DXVATest, CleanUpFreesTheRecordWithASizedDelete) {
  allocation_counting::Watch(record);
  presenter->Dispose();
  EXPECT_EQ(allocation_counting::DeallocatedSize(), sizeof(WindowsVideoControlDetails));
}

}  // namespace
}  // namespace dxva_test
