#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "tests/dxva/DXVAFixture.h"

// Surfaces delivered after unloading: no frame attaches them and the clean-up releases none, so
// each comes with a reference that the presenter gives back at once, except the surface the image
// still shows. A surface lock held elsewhere (a stalled holder) changes nothing about that.
namespace dxva_test {
namespace {

// However many fresh surfaces arrive while the surface lock is held elsewhere, each is given back
// exactly once; the surface shown goes back once the lock is free, the pending one at unloading.
class DXVALateCountTest : public DXVATest, public ::testing::WithParamInterface<int> {};

TEST_P(DXVALateCountTest, EveryLateSurfaceIsGivenBackOnceWhileTheSurfaceLockIsHeld) {
  Connect();
  IDirect3DSurface9* shown = Attached();
  IDirect3DSurface9* pending = test_surfaces::CreateSurface(16, 8);
  const test_surfaces::Watched watchPending(pending);
  Deliver(pending);
  std::vector<std::unique_ptr<test_surfaces::Watched>> watched;
  {
    LockHolder holder(Access::SurfaceLock(*presenter));
    Unload();
    EXPECT_EQ(watchPending.OthersReferences(), 0u) << "given back at unloading";
    EXPECT_EQ(ReferenceCount(shown), 2u) << "the image's and the presenter's, until the lock";
    for (int i = 0; i < GetParam(); ++i) {
      IDirect3DSurface9* late = test_surfaces::CreateSurface(16, 8);
      watched.push_back(std::make_unique<test_surfaces::Watched>(late));
      Deliver(late);
    }
    for (std::size_t i = 0; i < watched.size(); ++i)
      EXPECT_EQ(watched[i]->OthersReferences(), 0u) << "late surface " << i;
  }
  EXPECT_EQ(Pump(), 1u) << "the retry of the shown surface's release";
  EXPECT_EQ(ReferenceCount(shown), 1u) << "the image's own";
  EXPECT_EQ(Image()->BackBuffer(), Address(shown));
  EXPECT_EQ(Pump(), 0u);
  for (const auto& w : watched)
    EXPECT_EQ(w->OthersReferences(), 0u);
  EXPECT_TRUE(Access::Closed(*presenter));
  EXPECT_EQ(CurrentSurface(), 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, DXVALateCountTest, ::testing::Values(1, 4, 5, 64));

// What the presenter gives back of a surface that it held at unloading and that the renderer
// delivers again. Each case states the references the renderer has on the surface by its own count
// before the check: its own one (taken before the first delivery), plus what it handed over and
// was not given back.
enum class Again {
  kShownAfterUnloading,     // the image still shows it: no reference comes with it, none goes back
  kPendingBeforeUnloading,  // delivered again while pending: unloading gives back the one reference
  kPendingAfterUnloading,   // unloading gave it back; delivered again, it brings a new one
  kLateTwice,  // a late surface given back and delivered again, each time with a reference
};

class DXVADeliveredAgainTest : public DXVATest, public ::testing::WithParamInterface<Again> {};

TEST_P(DXVADeliveredAgainTest, ReferencesEndWhereTheContractPutsThem) {
  Connect();
  IDirect3DSurface9* shown = Attached();
  IDirect3DSurface9* pending = test_surfaces::CreateSurface(16, 8);
  pending->AddRef();  // the renderer's own, so that the pointer stays valid after unloading
  Deliver(pending);
  shown->AddRef();                                                // likewise
  IDirect3DSurface9* late = test_surfaces::CreateSurface(16, 8);  // the renderer's own
  switch (GetParam()) {
    case Again::kShownAfterUnloading:
      Unload();
      Deliver(shown);
      Deliver(shown);
      break;
    case Again::kPendingBeforeUnloading:
      Deliver(pending);
      Unload();
      break;
    case Again::kPendingAfterUnloading:
      Unload();
      ASSERT_EQ(ReferenceCount(pending), 1u);
      pending->AddRef();
      Deliver(pending);
      break;
    case Again::kLateTwice:
      Unload();
      late->AddRef();
      Deliver(late);
      late->AddRef();
      Deliver(late);
      break;
  }
  EXPECT_EQ(Pump(), 0u);
  EXPECT_EQ(ReferenceCount(pending), 1u) << "the renderer's own";
  EXPECT_EQ(ReferenceCount(shown), 2u) << "the renderer's own and the image's";
  EXPECT_EQ(ReferenceCount(late), 1u) << "the renderer's own";
  EXPECT_EQ(Image()->BackBuffer(), Address(shown));
  pending->Release();
  shown->Release();
  late->Release();
}

INSTANTIATE_TEST_SUITE_P(Cases, DXVADeliveredAgainTest,
                         ::testing::Values(Again::kShownAfterUnloading,
                                           Again::kPendingBeforeUnloading,
                                           Again::kPendingAfterUnloading, Again::kLateTwice),
                         [](const ::testing::TestParamInfo<Again>& info) {
                           switch (info.param) {
                             case Again::kShownAfterUnloading:
                               return "ShownAfterUnloading";
                             case Again::kPendingBeforeUnloading:
                               return "PendingBeforeUnloading";
                             case Again::kPendingAfterUnloading:
                               return "PendingAfterUnloading";
                             case Again::kLateTwice:
                               return "LateTwice";
                           }
                           return "";
                         });

// Unloading gave back the pending surface, and it was freed. A new surface that the allocator
// places at the same address, delivered late with its own reference, is a different surface: it
// is given back like any other late one.
TEST_F(DXVATest, LateSurfaceAtTheAddressOfOneGivenBackIsGivenBackToo) {
  Connect();
  Attached();
  IDirect3DSurface9* pending = test_surfaces::CreateSurface(16, 8);
  const std::intptr_t pendingAddress = Address(pending);
  Deliver(pending);
  Unload();
  // Unloading gave back its last reference. Allocate until the address comes back (which shows
  // that it was freed), keeping the misses alive meanwhile.
  std::vector<test_surfaces::SurfacePtr> misses;
  IDirect3DSurface9* reused = nullptr;
  for (int i = 0; i < 4096 && reused == nullptr; ++i) {
    IDirect3DSurface9* s = test_surfaces::CreateSurface(16, 8);
    if (Address(s) == pendingAddress)
      reused = s;
    else
      misses.emplace_back(s);
  }
  if (reused == nullptr)
    GTEST_SKIP() << "the allocator did not place a surface at the freed address (a sanitizer's "
                    "quarantine keeps it back)";
  const test_surfaces::Watched watchReused(reused);
  Deliver(reused);
  EXPECT_EQ(watchReused.OthersReferences(), 0u) << "the reference it came with went back";
}

}  // namespace
}  // namespace dxva_test
