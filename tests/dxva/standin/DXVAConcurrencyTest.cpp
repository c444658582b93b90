#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"
#include "tests/dxva/DXVAFixture.h"
#include "tests/support/TestSeed.h"

namespace dxva_test {
namespace {

using platform::d3d9::ObjectLedger;

// Renderer threads deliver new surfaces, each with its reference, and replace the renderer, while
// the UI thread runs frames and, at a random frame, unloads the presenter. Whatever the
// interleaving, every surface the presenter took is given back exactly once and never after its
// last reference, and the image keeps only its own reference to what it shows.
TEST_P(DXVAStressTest, RendererThreadsRacingFramesAndUnloadingKeepEverySurfaceBalanced) {
  Connect();
  ScriptableRenderer& other = second;
  renderer.SetRecording(false);
  other.SetRecording(false);
  ObjectLedger& ledger = ObjectLedger::Instance();
  ledger.SetRecording(false);
  const std::size_t liveBefore = ledger.LiveCount();

  const std::uint32_t seed = test_support::TestSeed();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  const int unloadAtFrame = std::uniform_int_distribution<int>(1, 3000)(random);

  constexpr int kThreads = 3;
  constexpr int kMaxPerThread = 20000;
  std::atomic<bool> stop{false};
  std::atomic<int> deliveries{0};
  // With its serial: a released surface's address may be taken by a later one.
  std::vector<std::vector<std::pair<IDirect3DSurface9*, std::uint64_t>>> delivered(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kMaxPerThread && !stop.load(); ++n) {
        platform::d3d9::Surface* s = platform::d3d9::Surface::Create(8, 8);
        delivered[t].emplace_back(s, s->Serial());
        renderer::CallVideoSurfaceUpdated(record, s, 8, 8);
        deliveries.fetch_add(1);
        if (n % 16 == t)
          renderer::CallRegisterRenderParamsChanged(record, n % 32 < 16 ? &other : &renderer);
      }
    });
  }

  // Each raise of Rendering attaches at most one surface; the one still the back buffer when the
  // frame ends is noted (one that a repeated frame replaced again counts as never attached, and
  // is checked as such: given back, so not live).
  std::set<std::uint64_t> attached;
  for (int frame = 0; frame < unloadAtFrame; ++frame) {
    Frame();
    ASSERT_EQ(Image()->LockCount(), 0);
    if (Image()->BackBuffer() != 0)
      attached.insert(ledger.SerialOf(reinterpret_cast<const void*>(Image()->BackBuffer())));
  }
  Unload();
  // The threads go on delivering (and a wait that runs out queues retries) for a while.
  const int deliveredAtUnload = deliveries.load();
  while (deliveries.load() < deliveredAtUnload + 300 * kThreads &&
         deliveries.load() < kMaxPerThread * kThreads) {
    Pump();
    std::this_thread::yield();
  }
  stop.store(true);
  for (std::thread& t : threads)
    t.join();
  while (Pump() != 0) {
  }

  EXPECT_EQ(ledger.ViolationCount(), 0u);
  EXPECT_EQ(NewSurface(), 0);
  EXPECT_EQ(CurrentSurface(), 0);
  EXPECT_TRUE(Access::HandOversEmpty(*presenter));
  const std::intptr_t shown = Image()->BackBuffer();
  const std::uint64_t shownSerial = ledger.SerialOf(reinterpret_cast<const void*>(shown));
  std::size_t keptByRenderer = 0;
  for (const auto& surfaces : delivered) {
    for (const auto& [s, serial] : surfaces) {
      // A surface is live exactly when its own serial is the one at its address.
      const bool live = ledger.SerialOf(s) == serial;
      if (serial == shownSerial) {
        EXPECT_EQ(ReferenceCount(s), 1u) << "the image holds only its own reference";
      } else if (attached.count(serial) != 0) {
        EXPECT_FALSE(live) << "an attached surface was not given back";
      } else if (live) {
        // Replaced while pending: the presenter never took it, the renderer still holds it.
        EXPECT_EQ(ReferenceCount(s), 1u);
        ++keptByRenderer;
        s->Release();
      }
    }
  }
  EXPECT_EQ(ledger.ViolationCount(), 0u);
  EXPECT_EQ(ledger.LiveCount(), liveBefore + (shown != 0 ? 1 : 0));

  // Still unloaded: a surface delivered now is given back at once.
  IDirect3DSurface9* late = test_surfaces::CreateSurface(8, 8);
  Deliver(late);
  EXPECT_FALSE(ledger.IsLive(late));
  EXPECT_EQ(ledger.ViolationCount(), 0u);
  RecordProperty("attached", static_cast<int>(attached.size()));
  RecordProperty("keptByRenderer", static_cast<int>(keptByRenderer));
}

// Every DXVAStressTest of this executable, in each frame mode (one instantiation: a second
// would run each test twice under one name).
INSTANTIATE_TEST_SUITE_P(FrameModes, DXVAStressTest,
                         ::testing::Values(test_support::kOncePerFrame,
                                           test_support::kRepeatedAtRandom),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dxva_test
