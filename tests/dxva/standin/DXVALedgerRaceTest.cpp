#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/wpf/ImageCallRecorder.h"
#include "tests/dxva/DXVAFixture.h"
#include "tests/support/SeamScript.h"
#include "tests/support/TestSeed.h"

namespace dxva_test {
namespace {

using platform::d3d9::ObjectLedger;

using test_support::SeamScript;

constexpr const char* kAfterUnloading = "DXVAVideoControl::onVideoSurfaceUpdated after unloading";
constexpr const char* kRendererHandedOver =
    "DXVAVideoControl::onRegisterRenderParamsChanged handed over";
constexpr const char* kFinishUnloading = "DXVAVideoControl::finishUnloading";

// Runs `hold` on a helper thread and, once it reports that it holds what it holds, `whileHeld` on
// the calling thread; the helper lets go when `whileHeld` has returned (or as `hold` decides).
// `hold(held, done)`: calls held() once it holds, and may wait for done() to turn true.
void WhileHeldElsewhere(const std::function<void(const std::function<void()>& held,
                                                 const std::function<bool()>& done)>& hold,
                        const std::function<void()>& whileHeld) {
  std::mutex mutex;
  std::condition_variable changed;
  bool isHeld = false;
  std::atomic<bool> isDone{false};
  std::thread helper([&] {
    hold(
        [&] {
          std::lock_guard lock(mutex);
          isHeld = true;
          changed.notify_all();
        },
        [&] { return isDone.load(); });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return isHeld; });
  }
  whileHeld();
  isDone.store(true);
  helper.join();
}

// The renderer's side of the surface ledger, by its own count. Every surface it makes starts with
// its own reference; it hands one more over with each delivery of a new surface, and none with a
// delivery of the same pointer again straight away (the presenter still holds it then, pending or
// attached). Only one thread delivers, so the order of deliveries is the renderer's own.
class SurfaceDeliverer {
 public:
  SurfaceDeliverer(WindowsVideoControlDetails* record, std::uint32_t seed)
      : record_(record), random_(seed) {}

  void Run(const std::atomic<unsigned>& tick, const std::atomic<bool>& stop) {
    unsigned seenTick = tick.load();
    int thisTick = 0;
    while (!stop.load()) {
      if (pause_.load() == kPauseRequested) {
        pause_.store(kPaused);
        while (pause_.load() == kPaused)
          std::this_thread::yield();
      }
      // A few deliveries per tick of the UI thread, so that both sides make progress together.
      if (const unsigned t = tick.load(); t != seenTick) {
        seenTick = t;
        thisTick = 0;
      }
      if (thisTick == kPerTick || surfaces_.size() == kMaxSurfaces) {
        std::this_thread::yield();
        continue;
      }
      ++thisTick;
      IDirect3DSurface9* s = test_surfaces::CreateSurface(8, 8);
      s->AddRef();  // the reference that goes with the delivery
      surfaces_.push_back(s);
      renderer::CallVideoSurfaceUpdated(record_, s, 32, 32);
      if (!afterUnload_.load() && random_() % 4 == 0) {
        renderer::CallVideoSurfaceUpdated(record_, s, 32, 32);
        repeats_.fetch_add(1);
      }
      delivered_.store(surfaces_.size());
    }
  }

  // UI thread: stops the deliverer between two deliveries and returns how many it made; Resume
  // lets it go on, from then on as deliveries after unloading.
  std::size_t Pause() {
    pause_.store(kPauseRequested);
    while (pause_.load() != kPaused)
      std::this_thread::yield();
    return surfaces_.size();
  }
  void ResumeAfterUnloading() {
    afterUnload_.store(true);
    pause_.store(kRunning);
  }

  // While paused: the newest surface delivered.
  IDirect3DSurface9* Newest() const { return surfaces_.empty() ? nullptr : surfaces_.back(); }
  std::size_t Delivered() const { return delivered_.load(); }
  std::uint64_t Repeats() const { return repeats_.load(); }
  // After the thread has ended.
  const std::vector<IDirect3DSurface9*>& Surfaces() const { return surfaces_; }

 private:
  static constexpr int kPerTick = 3;
  static constexpr std::size_t kMaxSurfaces = 20000;
  enum : int { kRunning, kPauseRequested, kPaused };

  WindowsVideoControlDetails* const record_;
  std::minstd_rand random_;
  std::vector<IDirect3DSurface9*>
      surfaces_;  // the deliverer's; read by others only while it is paused
  std::atomic<std::size_t> delivered_{0};
  std::atomic<std::uint64_t> repeats_{0};
  std::atomic<int> pause_{kRunning};
  std::atomic<bool> afterUnload_{false};
};

// Renderer threads deliver new and repeated surfaces and hand the renderer over and over again,
// while the UI thread runs frames and now and then holds a presenter lock or the image: the
// surface lock while deliveries go on (they do not wait for it), the renderer lock past the
// registration callback's 16 ms, so that it hands over through a slot and the next holder takes
// it up, or a lock or the image past a frame's 100 ms, so that the frame's own wait runs out. At a
// random frame the presenter is unloaded while one of its locks is held by a stalled holder, which
// goes on holding it while deliveries go on after unloading, from a second renderer thread too.
// At the end the renderer gives back exactly the references that are its own by its count and
// the contract: its own one for each surface, and the one handed over with a surface that was
// replaced while pending. Any other reference left is the presenter's leak; any missing one a
// release too many.
TEST_P(DXVAStressTest, RaceKeepsEveryHandedOverReferenceAccountedFor) {
  Connect();
  ScriptableRenderer& other = second;
  renderer.SetRecording(false);
  other.SetRecording(false);
  ObjectLedger& ledger = ObjectLedger::Instance();
  ledger.SetRecording(false);
  const std::size_t liveBefore = ledger.LiveCount();
  SeamScript seams;
  seams.Watch(kAfterUnloading);
  seams.Watch(kRendererHandedOver);
  seams.Watch(kFinishUnloading);

  const std::uint32_t seed = test_support::TestSeed();
  SCOPED_TRACE(::testing::Message() << "ORVEX_TEST_SEED=" << seed);
  std::mt19937 random(seed);
  constexpr int kFrames = 600;
  const int unloadAt = std::uniform_int_distribution<int>(150, kFrames - 50)(random);
  const bool surfaceLockHeldAtUnload = random() % 2 == 0;
  // Either the newest surface is attached by one more frame before unloading, or it is still
  // pending when unloading comes.
  const bool frameBeforeUnload = random() % 2 == 0;

  std::atomic<unsigned> tick{0};
  std::atomic<bool> stop{false};
  SurfaceDeliverer deliverer(record, seed);
  std::thread delivering([&] { deliverer.Run(tick, stop); });
  std::thread announcing([&] {
    unsigned seenTick = tick.load();
    int thisTick = 0;
    for (unsigned n = 0; !stop.load();) {
      if (const unsigned t = tick.load(); t != seenTick) {
        seenTick = t;
        thisTick = 0;
      }
      if (thisTick == 2) {
        std::this_thread::yield();
        continue;
      }
      ++thisTick;
      renderer::CallRegisterRenderParamsChanged(record, ++n % 2 == 0 ? &other : &renderer);
    }
  });

  const auto renders = [&] {
    return renderer.CallCount(Op::kRenderFrame) + other.CallCount(Op::kRenderFrame);
  };
  // Holds `lock` until a callback's wait for it ran out (the seam's count moved on).
  const auto untilHandedOver = [&](platform::runtime::Monitor& lock, const char* seam) {
    return [&lock, &seams, seam](const std::function<void()>& held, const std::function<bool()>&) {
      const std::uint64_t before = seams.Hits(seam);
      lock.Enter();
      held();
      while (seams.Hits(seam) == before)
        std::this_thread::yield();
      lock.Exit();
    };
  };
  // Holds `lock` until the deliverer made one more delivery, which thus do not wait for it.
  const auto untilDelivered = [&](platform::runtime::Monitor& lock) {
    return [&lock, &deliverer](const std::function<void()>& held, const std::function<bool()>&) {
      const std::size_t before = deliverer.Delivered();
      lock.Enter();
      held();
      // The frame run meanwhile starts the deliverer's next tick.
      while (deliverer.Delivered() < before + 1)
        std::this_thread::yield();
      lock.Exit();
    };
  };
  // Holds `lock` until the UI thread's work is done.
  const auto untilDone = [](platform::runtime::Monitor& lock) {
    return [&lock](const std::function<void()>& held, const std::function<bool()>& done) {
      lock.Enter();
      held();
      while (!done())
        std::this_thread::yield();
      lock.Exit();
    };
  };
  const auto frame = [&] {
    tick.fetch_add(1);
    Frame();
  };

  // Every surface the image was given, also one that a frame raised twice attached and then
  // replaced before the frame ended (SetBackBuffer is called on this thread only).
  constexpr int kSecondThreadLate = 200;
  std::thread lateDelivering;
  std::vector<IDirect3DSurface9*> secondThreadSurfaces;
  std::set<std::intptr_t> attached;
  platform::wpf::ImageCallRecorder recorder;
  recorder.OnEachCall([&attached](const platform::wpf::ImageCall& call) {
    if (call.kind == platform::wpf::ImageCall::Kind::kSetBackBuffer && call.surface != 0)
      attached.insert(call.surface);
  });
  int surfaceHandOvers = 0;
  int rendererHandOvers = 0;
  int rendererWaitsRunOut = 0;
  int surfaceWaitsRunOut = 0;
  int imageWaitsRunOut = 0;
  std::size_t deliveredBeforeUnload = 0;
  for (int n = 0; n < kFrames; ++n) {
    if (n == unloadAt) {
      deliveredBeforeUnload = deliverer.Pause();
      if (frameBeforeUnload) {
        frame();
        ASSERT_NE(deliverer.Newest(), nullptr);
        EXPECT_EQ(Image()->BackBuffer(), Address(deliverer.Newest()));
        attached.insert(Image()->BackBuffer());
      }
      platform::runtime::Monitor& held = surfaceLockHeldAtUnload ? Access::SurfaceLock(*presenter)
                                                                 : Access::RendererLock(*presenter);
      // The stalled holder keeps the lock while late surfaces arrive from two threads.
      WhileHeldElsewhere(untilDone(held), [&] {
        Unload();
        deliverer.ResumeAfterUnloading();
        lateDelivering = std::thread([&] {
          for (int i = 0; i < kSecondThreadLate; ++i) {
            IDirect3DSurface9* s = test_surfaces::CreateSurface(8, 8);
            s->AddRef();  // the reference that goes with the delivery
            secondThreadSurfaces.push_back(s);
            renderer::CallVideoSurfaceUpdated(record, s, 32, 32);
          }
        });
        while (deliverer.Delivered() < deliveredBeforeUnload + 50) {
          tick.fetch_add(1);
          std::this_thread::yield();
        }
        lateDelivering.join();
        const std::uint64_t lateSeen = seams.Hits(kAfterUnloading);
        EXPECT_GE(lateSeen, 50u + kSecondThreadLate) << "late deliveries while the lock was held";
      });
    }
    if (n < unloadAt && n % 50 == 10) {
      // Deliveries go on while the surface lock is held; the next frame attaches the newest.
      WhileHeldElsewhere(untilDelivered(Access::SurfaceLock(*presenter)), frame);
      ++surfaceHandOvers;
    } else if (n < unloadAt && n % 50 == 30) {
      WhileHeldElsewhere(untilHandedOver(Access::RendererLock(*presenter), kRendererHandedOver),
                         frame);
      ++rendererHandOvers;
    } else if (n < unloadAt && n % 200 == 20) {
      // Held across a whole frame: the frame's 100 ms wait runs out and it renders nothing.
      const std::uint64_t rendersBefore = renders();
      WhileHeldElsewhere(untilDone(Access::RendererLock(*presenter)), frame);
      EXPECT_EQ(renders(), rendersBefore);
      ++rendererWaitsRunOut;
    } else if (n < unloadAt && n % 200 == 40) {
      const std::uint64_t changesBefore = Image()->GetStats().backBufferChanges;
      WhileHeldElsewhere(untilDone(Access::SurfaceLock(*presenter)), frame);
      EXPECT_EQ(Image()->GetStats().backBufferChanges, changesBefore);
      ++surfaceWaitsRunOut;
    } else if (n < unloadAt && n % 200 == 60) {
      platform::wpf::D3DImage* image = Image();
      WhileHeldElsewhere(
          [image](const std::function<void()>& held, const std::function<bool()>& done) {
            image->HoldForCopy();
            held();
            while (!done())
              std::this_thread::yield();
            image->ReleaseCopy();
          },
          frame);
      ++imageWaitsRunOut;
    } else {
      frame();
    }
    ASSERT_EQ(Image()->LockCount(), 0);
    Pump();
  }
  // Deliveries after unloading, for a while more.
  while (deliverer.Delivered() < deliveredBeforeUnload + 100) {
    tick.fetch_add(1);
    Pump();
  }
  stop.store(true);
  delivering.join();
  announcing.join();
  while (Pump() != 0) {
  }

  // Every path that a wait running out takes was taken.
  EXPECT_GE(seams.Hits(kRendererHandedOver), static_cast<std::uint64_t>(rendererHandOvers));
  EXPECT_GE(seams.Hits(kFinishUnloading), 1u);
  EXPECT_GT(surfaceHandOvers, 0);
  EXPECT_GT(rendererHandOvers, 0);
  EXPECT_GT(rendererWaitsRunOut, 0);
  EXPECT_GT(surfaceWaitsRunOut, 0);
  EXPECT_EQ(Image()->GetStats().failedTryLocks, static_cast<std::uint64_t>(imageWaitsRunOut));
  EXPECT_GT(deliverer.Repeats(), 0u);
  // Unloading detached the renderer once, whichever it was then.
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow) + other.CallCount(Op::kSetWindow), 1u);
  EXPECT_EQ(NewSurface(), 0);
  EXPECT_EQ(CurrentSurface(), 0);

  // The newest surface before unloading was pending or attached then, and unloading gave it back;
  // an older one never attached was replaced while pending, and its handed-over reference is the
  // renderer's again. Everything else the presenter took it gave back.
  const std::intptr_t shown = Image()->BackBuffer();
  const std::vector<IDirect3DSurface9*>& surfaces = deliverer.Surfaces();
  ASSERT_GE(deliveredBeforeUnload, 1u);
  int mismatches = 0;
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    IDirect3DSurface9* s = surfaces[i];
    const bool replacedWhilePending =
        i + 1 < deliveredBeforeUnload && attached.count(Address(s)) == 0;
    const std::uint32_t renderersOwn = replacedWhilePending ? 2u : 1u;
    const std::uint32_t expected = renderersOwn + (Address(s) == shown ? 1u : 0u);
    if (ReferenceCount(s) != expected && ++mismatches <= 5) {
      ADD_FAILURE() << "surface " << i << " of " << surfaces.size() << " (" << deliveredBeforeUnload
                    << " before unloading, "
                    << (attached.count(Address(s)) ? "attached" : "never attached") << ") has "
                    << ReferenceCount(s) << " references, expected " << expected;
    }
    for (std::uint32_t r = 0; r < renderersOwn; ++r)
      s->Release();
  }
  // The second thread's surfaces all came after unloading: only the renderer's own is left.
  for (IDirect3DSurface9* s : secondThreadSurfaces) {
    if (ReferenceCount(s) != 1u && ++mismatches <= 10)
      ADD_FAILURE() << "late surface from the second thread has " << ReferenceCount(s)
                    << " references, expected 1";
    s->Release();
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(ledger.ViolationCount(), 0u);
  EXPECT_EQ(ledger.LiveCount(), liveBefore + (shown != 0 ? 1u : 0u));
  RecordProperty("surfaces", static_cast<int>(surfaces.size()));
  RecordProperty("lateDeliveries", static_cast<int>(seams.Hits(kAfterUnloading)));
  RecordProperty("rendererHandOvers", static_cast<int>(seams.Hits(kRendererHandedOver)));
  RecordProperty("unloadingRetries", static_cast<int>(seams.Hits(kFinishUnloading)));
}

}  // namespace
}  // namespace dxva_test
