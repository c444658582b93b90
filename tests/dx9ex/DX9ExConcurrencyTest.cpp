#include <atomic>
#include <thread>
#include <vector>

#include "tests/dx9ex/DX9ExFixture.h"

namespace dx9ex_test {
namespace {

// Renderer threads deliver surfaces and frame notices as fast as they can while the UI thread
// runs frames. Whatever the interleaving, the newest surface delivered is attached or pending
// once they stop: one more frame shows it.
TEST_F(DX9ExTest, RendererThreadsRacingFramesNeverLoseTheNewestSurface) {
  Connect();
  test_surfaces::StopRecordingObjectEvents();
  renderer.SetRecording(false);
  constexpr int kSurfaces = 8;
  std::vector<IDirect3DSurface9*> surfaces;
  for (int i = 0; i < kSurfaces; ++i)
    surfaces.push_back(NewSurface(8 + i, 4 + i));

  std::atomic<bool> stop{false};
  std::atomic<int> newest{-1};
  std::atomic<unsigned> deliveries{0};
  std::atomic<unsigned> notices{0};
  std::thread deliverer([&] {
    for (unsigned n = 0; !stop.load(); ++n) {
      const int k = static_cast<int>(n % kSurfaces);
      renderer::CallVideoSurfaceUpdated(record, surfaces[k], 8 + k, 4 + k);
      newest.store(k);
      deliveries.store(n + 1);
    }
  });
  std::thread notifier([&] {
    for (unsigned n = 1; !stop.load(); ++n) {
      renderer::CallVideoFrameReady(record);
      notices.store(n);
    }
  });

  // At least 2000 frames, and on until both threads have made many calls meanwhile.
  for (int frame = 0; frame < 2000 || deliveries.load() < 20000 || notices.load() < 20000;
       ++frame) {
    platform::wpf::FrameClock::Tick();
    ASSERT_EQ(Image()->LockCount(), 0);
    const std::intptr_t attached = Image()->BackBuffer();
    bool known = attached == 0;
    for (IDirect3DSurface9* s : surfaces)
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

// A surface delivered while the frame handler attaches another raises the flag anew and is
// attached on the next frame. The renderer thread holds the first surface's pixels, so the frame
// stays in its presentation until the second surface has been delivered.
TEST_F(DX9ExTest, SurfaceDeliveredDuringAnAttachIsAttachedOnTheNextFrame) {
  Connect();
  IDirect3DSurface9* first = NewSurface(16, 16);
  IDirect3DSurface9* second = NewSurface(16, 16);

  std::atomic<bool> holding{false};
  std::thread rendererThread([&] {
    D3DLOCKED_RECT locked{};
    first->LockRect(&locked, nullptr, 0);
    holding.store(true);
    // The image takes its own reference while it attaches; the frame then goes on to present,
    // where it waits for the pixels.
    while (ReferenceCount(first) < 2)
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
