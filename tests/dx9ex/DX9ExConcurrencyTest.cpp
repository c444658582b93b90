#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/wpf/ImageCallRecorder.h"
#include "tests/dx9ex/DX9ExFixture.h"

namespace dx9ex_test {
namespace {

// Renderer threads deliver surfaces and frame notices as fast as they can while the UI thread
// runs frames. Whatever the interleaving, the newest surface delivered is attached or pending
// once they stop: one more frame shows it.
TEST_P(DX9ExStressTest, RendererThreadsRacingFramesNeverLoseTheNewestSurface) {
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

// A surface delivered after the frame handler read the one it attaches, here from a renderer
// thread while the image is being given that surface, raises the flag anew and is attached on
// the next frame.
TEST_F(DX9ExTest, SurfaceDeliveredDuringAnAttachIsAttachedOnTheNextFrame) {
  Connect();
  IDirect3DSurface9* first = NewSurface(16, 16);
  IDirect3DSurface9* second = NewSurface(16, 16);
  Deliver(first, 16, 16);

  platform::wpf::ImageCallRecorder recorder;
  int deliveredDuringAttach = 0;
  recorder.OnEachCall([&](const platform::wpf::ImageCall& call) {
    if (call.kind == platform::wpf::ImageCall::Kind::kSetBackBuffer &&
        call.surface == Address(first) && deliveredDuringAttach++ == 0)
      std::thread([&] { renderer::CallVideoSurfaceUpdated(record, second, 16, 16); }).join();
  });
  Frame();
  ASSERT_EQ(deliveredDuringAttach, 1);
  EXPECT_EQ(Image()->BackBuffer(), Address(first));
  Frame();
  EXPECT_EQ(Image()->BackBuffer(), Address(second));
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 2u);
}

// Every DX9ExStressTest of this executable, in each frame mode (one instantiation: a second
// would run each test twice under one name).
INSTANTIATE_TEST_SUITE_P(FrameModes, DX9ExStressTest,
                         ::testing::Values(test_support::kOncePerFrame,
                                           test_support::kRepeatedAtRandom),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dx9ex_test
