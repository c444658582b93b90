#include <optional>

#include "tests/dxva/DXVAFixture.h"

namespace dxva_test {
namespace {

// How a delivery after unloading reaches the presenter: straight under the surface lock, or, when
// the callback's wait runs out, through the hand-over slot and the retry that it queues.
enum class Route { kDirect, kHandedOver };

class DXVALateDeliveryTest : public DXVATest, public ::testing::WithParamInterface<Route> {
 protected:
  void DeliverLate(IDirect3DSurface9* s) {
    if (GetParam() == Route::kDirect) {
      Deliver(s);
      return;
    }
    {
      LockHolder holder(Access::SurfaceLock(*presenter));
      Deliver(s);
    }
    while (Pump() != 0) {
    }
  }
};

// Unloading gave back the presenter's references, and the image still holds its own to the
// surface it shows. The renderer, which still sees the record registered, delivers the shown and
// the formerly pending surface again: neither is released (the shown one would lose the image's
// reference). Any other surface delivered after unloading is given back at once.
TEST_P(DXVALateDeliveryTest, ShownAndPendingSurfacesDeliveredAgainKeepTheirReferences) {
  Connect();
  IDirect3DSurface9* shown = Attached();
  IDirect3DSurface9* pending = test_surfaces::CreateSurface(16, 8);
  pending->AddRef();  // the renderer's own, so that the pointer stays valid after unloading
  Deliver(pending);
  Unload();
  ASSERT_EQ(ReferenceCount(shown), 1u) << "the image's own";
  ASSERT_EQ(ReferenceCount(pending), 1u) << "the renderer's own";

  DeliverLate(shown);
  DeliverLate(pending);
  DeliverLate(shown);
  EXPECT_EQ(ReferenceCount(shown), 1u);
  EXPECT_EQ(Image()->BackBuffer(), Address(shown));
  EXPECT_EQ(ReferenceCount(pending), 1u);

  IDirect3DSurface9* other = test_surfaces::CreateSurface(16, 8);
  const test_surfaces::Watched watchOther(other);
  DeliverLate(other);
  EXPECT_EQ(watchOther.OthersReferences(), 0u);

  EXPECT_EQ(NewSurface(), 0);
  EXPECT_EQ(CurrentSurface(), 0);
  EXPECT_TRUE(Access::HandOversEmpty(*presenter));
  pending->Release();
}

INSTANTIATE_TEST_SUITE_P(Routes, DXVALateDeliveryTest,
                         ::testing::Values(Route::kDirect, Route::kHandedOver));

// Unloading could not get the surface lock, so its give-back waits; a surface delivered then
// waits too (its callback's wait ran out), and a later delivery overtakes it: straight under the
// lock, or by waiting as well. Both references came to the presenter after unloading; each is
// given back exactly once. The same pointer delivered again while it waits carries no second
// reference: it is given back once.
struct OvertakeCase {
  const char* name;
  bool overtakerHandedOver;  // else it has the lock
  bool samePointer;          // the overtaker is the waiting surface again
};
class DXVAOvertakeTest : public DXVATest, public ::testing::WithParamInterface<OvertakeCase> {};

TEST_P(DXVAOvertakeTest, SurfaceWaitingInTheSlotAfterUnloadingIsGivenBackWhenOvertaken) {
  Connect();
  IDirect3DSurface9* shown = Attached();
  IDirect3DSurface9* waiting = test_surfaces::CreateSurface(16, 8);
  IDirect3DSurface9* overtaker =
      GetParam().samePointer ? waiting : test_surfaces::CreateSurface(16, 8);
  const test_surfaces::Watched watchWaiting(waiting);
  std::optional<test_surfaces::Watched> watchOvertaker;
  if (overtaker != waiting)
    watchOvertaker.emplace(overtaker);
  {
    std::optional<LockHolder> holder;
    holder.emplace(Access::SurfaceLock(*presenter));
    Unload();
    Deliver(waiting);
    ASSERT_EQ(watchWaiting.OthersReferences(), 1u) << "the presenter's, waiting in the slot";
    if (!GetParam().overtakerHandedOver)
      holder.reset();
    Deliver(overtaker);
  }
  while (Pump() != 0) {
  }
  EXPECT_EQ(watchWaiting.OthersReferences(), 0u);
  if (watchOvertaker) {
    EXPECT_EQ(watchOvertaker->OthersReferences(), 0u);
  }
  EXPECT_EQ(ReferenceCount(shown), 1u) << "the image's own";
  EXPECT_TRUE(Access::HandOversEmpty(*presenter));
}

INSTANTIATE_TEST_SUITE_P(Overtakers, DXVAOvertakeTest,
                         ::testing::Values(OvertakeCase{"WithTheLock", false, false},
                                           OvertakeCase{"ThroughTheSlot", true, false},
                                           OvertakeCase{"SamePointerWithTheLock", false, true},
                                           OvertakeCase{"SamePointerThroughTheSlot", true, true}),
                         [](const ::testing::TestParamInfo<OvertakeCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace dxva_test
