// Rendering raised twice for one frame, as the platform may: the presenter renders and marks its
// image on every raise, attaches a delivered surface once, and gives back each replaced surface
// once.

#include <cstdint>

#include "platform/runtime/GCTesting.h"
#include "tests/dxva/DXVAFixture.h"

namespace dxva_test {
namespace {

namespace rt_testing = platform::runtime::testing;

TEST_F(DXVATest, RepeatedFrameRendersOnEveryRaiseAndAttachesOnce) {
  Connect();
  IDirect3DSurface9* first = Attached();
  test_surfaces::Watched firstWatch(first);
  IDirect3DSurface9* next = test_surfaces::CreateSurface(16, 8);
  test_surfaces::Watched nextWatch(next);
  Deliver(next);
  renderer.ClearCalls();
  rt_testing::ClearMemoryPressureCalls();
  const auto before = Image()->GetStats();

  window->UpdateLayout();
  platform::wpf::testing::RepeatNextFrame();
  platform::wpf::FrameClock::Tick();

  const auto renders = renderer.Calls(Op::kRenderFrame);
  ASSERT_EQ(renders.size(), 2u);
  EXPECT_EQ(renders[0].width, renders[1].width);
  EXPECT_EQ(renders[0].height, renders[1].height);
  const auto after = Image()->GetStats();
  EXPECT_EQ(after.tryLocks - before.tryLocks, 2u);
  EXPECT_EQ(after.unlocks - before.unlocks, 2u);
  EXPECT_EQ(after.dirtyRects - before.dirtyRects, 2u);
  EXPECT_EQ(after.backBufferChanges - before.backBufferChanges, 1u);
  EXPECT_EQ(rt_testing::MemoryPressureCalls().size(), 1u) << "one report, for the one attach";
  EXPECT_EQ(Image()->BackBuffer(), Address(next));
  EXPECT_EQ(firstWatch.OthersReferences(), 0u) << "replaced: given back once";
  EXPECT_EQ(nextWatch.OthersReferences(), 2u) << "the presenter's and the image's";
  EXPECT_EQ(Image()->LockCount(), 0);
  EXPECT_TRUE(renderer.LogLines(2).empty());

  Unload();
  EXPECT_EQ(nextWatch.OthersReferences(), 1u) << "the image's own";
}

// A surface the renderer delivers from inside the first raise's renderFrame is attached by that
// same raise; the second raise finds nothing new.
TEST_F(DXVATest, SurfaceDeliveredDuringTheFirstRaiseIsAttachedOnce) {
  Connect();
  IDirect3DSurface9* first = Attached();
  test_surfaces::Watched firstWatch(first);
  IDirect3DSurface9* next = test_surfaces::CreateSurface(16, 8);
  test_surfaces::Watched nextWatch(next);
  int renders = 0;
  renderer.OnRenderFrame([&](std::uint32_t, std::uint32_t) {
    if (++renders == 1)
      renderer::CallVideoSurfaceUpdated(record, next, 16, 8);
  });
  const auto before = Image()->GetStats();
  window->UpdateLayout();
  platform::wpf::testing::RepeatNextFrame();
  platform::wpf::FrameClock::Tick();
  EXPECT_EQ(renders, 2);
  EXPECT_EQ(Image()->GetStats().backBufferChanges - before.backBufferChanges, 1u);
  EXPECT_EQ(Image()->BackBuffer(), Address(next));
  EXPECT_EQ(firstWatch.OthersReferences(), 0u);
  EXPECT_EQ(nextWatch.OthersReferences(), 2u);
}

}  // namespace
}  // namespace dxva_test
