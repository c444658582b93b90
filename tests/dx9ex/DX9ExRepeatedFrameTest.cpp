// Rendering raised twice for one frame, as the platform may: the presenter draws only on news,
// so a repeat without news does nothing, and news that arrives between the two raises is drawn
// by the second.

#include <cstdint>

#include "platform/runtime/GCTesting.h"
#include "tests/dx9ex/DX9ExFixture.h"

namespace dx9ex_test {
namespace {

namespace rt_testing = platform::runtime::testing;

void RepeatedFrame(platform::wpf::Window& window) {
  window.UpdateLayout();
  platform::wpf::testing::RepeatNextFrame();
  platform::wpf::FrameClock::Tick();
}

TEST_F(DX9ExTest, RepeatedFrameDrawsItsNewsOnceAndAnIdleOneNothing) {
  Connect();
  IDirect3DSurface9* surface = NewSurface(16, 8);
  Deliver(surface, 16, 8);
  FrameNotice();
  const auto before = Image() ? Image()->GetStats() : platform::wpf::D3DImage::Stats{};
  rt_testing::ClearMemoryPressureCalls();
  RepeatedFrame(*window);
  const auto drawn = Image()->GetStats();
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u);
  EXPECT_EQ(drawn.locks - before.locks, 1u);
  EXPECT_EQ(drawn.backBufferChanges - before.backBufferChanges, 1u);
  EXPECT_EQ(drawn.dirtyRects - before.dirtyRects, 1u);
  EXPECT_EQ(rt_testing::MemoryPressureCalls().size(), 1u);
  EXPECT_EQ(Image()->BackBuffer(), Address(surface));

  // Without news both raises do nothing: no lock, no render.
  for (int i = 0; i < 3; ++i)
    RepeatedFrame(*window);
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u);
  EXPECT_EQ(Image()->GetStats().locks, drawn.locks);
  EXPECT_EQ(rt_testing::MemoryPressureCalls().size(), 1u);
}

// News that the renderer gives while it renders the first raise's frame: the new surface is
// attached by that same raise (it attaches after rendering), and the frame notice, lowered
// before rendering, stays raised, so the second raise of the frame renders again. Nothing is
// lost, and nothing is left for the next frame.
TEST_F(DX9ExTest, NewsArrivingDuringTheFirstRaiseIsDrawnByTheSecond) {
  Connect();
  IDirect3DSurface9* first = NewSurface(16, 8);
  IDirect3DSurface9* second = NewSurface(16, 8);
  int renders = 0;
  renderer.OnRenderFrame([&](std::uint32_t, std::uint32_t) {
    if (++renders == 1) {
      renderer::CallVideoSurfaceUpdated(record, second, 16, 8);
      renderer::CallVideoFrameReady(record);
    }
  });
  Deliver(first, 16, 8);
  FrameNotice();
  RepeatedFrame(*window);
  EXPECT_EQ(renders, 2);
  EXPECT_EQ(Image()->GetStats().backBufferChanges, 1u) << "the first surface was replaced before";
  EXPECT_EQ(Image()->BackBuffer(), Address(second));
  Frame();
  EXPECT_EQ(renders, 2) << "nothing left over for the next frame";
}

}  // namespace
}  // namespace dx9ex_test
