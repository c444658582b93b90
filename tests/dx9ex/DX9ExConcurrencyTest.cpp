#include <atomic>
#include <thread>
#include <vector>

#include "platform/d3d9/ObjectLedger.h"
#include "platform/runtime/GCTesting.h"
#include "tests/dx9ex/DX9ExFixture.h"

namespace dx9ex_test {
namespace {

std::intptr_t Address(Surface* s) {
  return reinterpret_cast<std::intptr_t>(s);
}

// Renderer threads deliver surfaces and frame notices as fast as they can while the UI thread
// runs frames. Whatever the interleaving, the newest surface delivered is attached or pending
// once they stop: one more frame shows it.
TEST_F(DX9ExTest, RendererThreadsRacingFramesNeverLoseTheNewestSurface) {
  Connect();
  platform::d3d9::ObjectLedger::Instance().SetRecording(false);
  renderer.SetRecording(false);
  constexpr int kSurfaces = 8;
  std::vector<Surface*> surfaces;
  for (int i = 0; i < kSurfaces; ++i)
    surfaces.push_back(NewSurface(8 + i, 4 + i));

  std::atomic<bool> stop{false};
  std::atomic<int> newest{-1};
  std::thread deliverer([&] {
    for (unsigned n = 0; !stop.load(); ++n) {
      const int k = static_cast<int>(n % kSurfaces);
      renderer::CallVideoSurfaceUpdated(record, surfaces[k], 8 + k, 4 + k);
      newest.store(k);
    }
  });
  std::thread notifier([&] {
    while (!stop.load())
      renderer::CallVideoFrameReady(record);
  });

  for (int frame = 0; frame < 2000; ++frame) {
    platform::wpf::FrameClock::Tick();
    ASSERT_EQ(Image()->LockCount(), 0);
    const std::intptr_t attached = Image()->BackBuffer();
    bool known = attached == 0;
    for (Surface* s : surfaces)
      known = known || attached == Address(s);
    ASSERT_TRUE(known) << "frame " << frame;
  }
  stop.store(true);
  deliverer.join();
  notifier.join();

  Frame();
  EXPECT_EQ(Image()->BackBuffer(), Address(surfaces[newest.load()]));
  EXPECT_GT(renderer.CallCount(Op::kRenderFrame), 0u);
}

// A surface delivered after the frame handler took the surface to attach, while that frame is
// still under way, raises the flag anew and is attached on the next frame. The renderer thread
// holds the attached surface's pixels, so the frame stays in its presentation (after the
// attach) until the second surface has been delivered.
TEST_F(DX9ExTest, SurfaceDeliveredDuringAnAttachIsAttachedOnTheNextFrame) {
  Connect();
  Surface* first = NewSurface(16, 16);
  Surface* second = NewSurface(16, 16);
  const std::uint64_t reportsBefore = platform::runtime::testing::MemoryPressureCallCount();

  std::atomic<bool> holding{false};
  std::thread rendererThread([&] {
    platform::d3d9::D3DLOCKED_RECT locked{};
    first->LockRect(&locked);
    holding.store(true);
    // The attach is done once its bytes are reported; the frame then waits for the pixels.
    while (platform::runtime::testing::MemoryPressureCallCount() == reportsBefore)
      std::this_thread::yield();
    renderer::CallVideoSurfaceUpdated(record, second, 16, 16);
    first->UnlockRect();
  });
  while (!holding.load())
    std::this_thread::yield();

  Deliver(first, 16, 16);
  Frame();
  rendererThread.join();
  EXPECT_EQ(Image()->BackBuffer(), Address(first));
  Frame();
  EXPECT_EQ(Image()->BackBuffer(), Address(second));
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 2u);
}

}  // namespace
}  // namespace dx9ex_test
