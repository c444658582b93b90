#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/dx9ex/DX9ExFixture.h"
#include "tests/support/TestSeed.h"

namespace dx9ex_test {
namespace {

using Access = ORVEX::UI::WPF::DX9ExVideoControlTestAccess;

// While a helper thread holds something the frame needs (the image, or the renderer lock), the UI
// thread runs one frame with news. The helper lets go only after the renderer threads have made
// `callbacks` more surface callbacks meanwhile, which they can because those take no lock; it
// reports whether the frame was still waiting then. A generous deadline keeps a broken presenter
// from hanging the test.
struct HeldFrame {
  bool frameWaited = false;
  bool callbacksWentOn = false;
};
HeldFrame RunFrameWhileHeld(const std::function<void()>& take, const std::function<void()>& give,
                            const std::atomic<unsigned>& surfaceCallbacks, unsigned callbacks,
                            const std::function<void()>& frame) {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  std::atomic<bool> frameDone{false};
  HeldFrame result;
  std::thread helper([&] {
    take();
    const unsigned before = surfaceCallbacks.load();
    {
      std::lock_guard lock(mutex);
      held = true;
    }
    changed.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (surfaceCallbacks.load() < before + callbacks &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    result.callbacksWentOn = surfaceCallbacks.load() >= before + callbacks;
    result.frameWaited = !frameDone.load();
    give();
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held; });
  }
  frame();
  frameDone.store(true);
  helper.join();
  return result;
}

// Renderer threads deliver new and repeated surfaces, signal frames and announce the renderer over
// and over, while the UI thread runs frames, now and then with the image or the renderer lock held
// elsewhere, and unloads the presenter at a random frame. The presenter borrows surfaces: when all
// is over every surface has exactly the renderer's own reference, plus the image's for the one it
// still shows, so the renderer's own release leaves only that one alive.
TEST_P(DX9ExStressTest, RaceLeavesEverySurfaceWithTheRenderersOwnReference) {
  Connect();
  ScriptableRenderer other;
  renderer.SetRecording(false);
  other.SetRecording(false);
  test_surfaces::StopRecordingObjectEvents();

  const std::uint32_t seed = test_support::TestSeed();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  constexpr int kFrames = 600;
  const int unloadAt = std::uniform_int_distribution<int>(100, kFrames - 100)(random);

  constexpr int kSurfaces = 6;
  std::vector<IDirect3DSurface9*> surfaces;
  for (int i = 0; i < kSurfaces; ++i)
    surfaces.push_back(test_surfaces::CreateSurface(8 + i, 4 + i));

  std::atomic<bool> stop{false};
  std::atomic<unsigned> surfaceCallbacks{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      std::minstd_rand r(seed + t);
      while (!stop.load()) {
        IDirect3DSurface9* s = surfaces[r() % kSurfaces];
        renderer::CallVideoSurfaceUpdated(record, s, 16, 16);
        // The same pointer again, under another size: changes nothing.
        if (r() % 3 == 0)
          renderer::CallVideoSurfaceUpdated(record, s, 99, 99);
        surfaceCallbacks.fetch_add(1);
        std::this_thread::yield();
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop.load()) {
      renderer::CallVideoFrameReady(record);
      std::this_thread::yield();
    }
  });
  std::atomic<unsigned> announcements{0};
  threads.emplace_back([&] {
    // A few announcements only: each queues a window update on the UI thread.
    for (unsigned n = 0; !stop.load() && n < 200; ++n) {
      renderer::CallRegisterRenderParamsChanged(record, n % 2 == 0 ? &other : &renderer);
      announcements.fetch_add(1);
      std::this_thread::yield();
    }
  });

  int imageHolds = 0;
  int lockHolds = 0;
  std::uint64_t rendersAtUnload = 0;
  platform::wpf::D3DImage::Stats statsAtUnload;
  const auto renders = [&] {
    return renderer.CallCount(Op::kRenderFrame) + other.CallCount(Op::kRenderFrame);
  };
  for (int n = 0; n < kFrames; ++n) {
    if (n == unloadAt) {
      EXPECT_TRUE(canvas->Children().Remove(presenter.get()));
      Pump();  // its Unloaded
      rendersAtUnload = renders();
      statsAtUnload = Image()->GetStats();
    }
    if (n < unloadAt && n % 40 == 10) {
      FrameNotice();  // news, so that the frame needs the image
      platform::wpf::D3DImage* image = Image();
      const HeldFrame held =
          RunFrameWhileHeld([image] { image->HoldForCopy(); }, [image] { image->ReleaseCopy(); },
                            surfaceCallbacks, 20, [&] { Frame(); });
      EXPECT_TRUE(held.frameWaited);
      EXPECT_TRUE(held.callbacksWentOn);
      ++imageHolds;
    } else if (n < unloadAt && n % 40 == 30) {
      FrameNotice();
      platform::runtime::Monitor& lock = Access::RendererLock(*presenter);
      const HeldFrame held =
          RunFrameWhileHeld([&lock]() ORVEX_NO_THREAD_SAFETY_ANALYSIS { lock.Enter(); },
                            [&lock]() ORVEX_NO_THREAD_SAFETY_ANALYSIS { lock.Exit(); },
                            surfaceCallbacks, 20, [&] { Frame(); });
      EXPECT_TRUE(held.frameWaited);
      EXPECT_TRUE(held.callbacksWentOn);
      ++lockHolds;
    } else {
      Frame();
    }
    Pump();
    // No ASSERT while the threads run: they must be joined first.
    EXPECT_EQ(Image()->LockCount(), 0);
    if (Image()->LockCount() != 0)
      break;
  }
  // The announcing thread may not have been scheduled yet: its first announcement is waited for,
  // not hoped for, before the threads stop.
  while (announcements.load() == 0)
    std::this_thread::yield();
  stop.store(true);
  for (std::thread& t : threads)
    t.join();
  while (Pump() != 0) {
  }
  // The fixture's renderer last, so that the clean-up in TearDown calls a renderer that lives.
  Announce(&renderer);
  while (Pump() != 0) {
  }
  EXPECT_GT(announcements.load(), 0u);

  EXPECT_GT(imageHolds, 0);
  EXPECT_GT(lockHolds, 0);
  EXPECT_GT(rendersAtUnload, 0u);
  // Unloaded: no frame rendered or touched the image any more.
  EXPECT_EQ(renders(), rendersAtUnload);
  EXPECT_EQ(Image()->GetStats().locks, statsAtUnload.locks);
  EXPECT_EQ(Image()->GetStats().backBufferChanges, statsAtUnload.backBufferChanges);

  const std::intptr_t shown = Image()->BackBuffer();
  // Given back, each surface is freed but the one the image still holds.
  for (IDirect3DSurface9* s : surfaces) {
    EXPECT_EQ(ReferenceCount(s), Address(s) == shown ? 2u : 1u);
    EXPECT_EQ(s->Release(), Address(s) == shown ? 1u : 0u);
  }
}

}  // namespace
}  // namespace dx9ex_test
