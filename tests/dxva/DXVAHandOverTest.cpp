#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/dxva/DXVAFixture.h"

// The surface callback takes no lock: a surface delivered while the surface lock is held elsewhere
// is pending at once, with its reference. What comes next decides where that reference ends: a
// frame attaches it, a later delivery replaces it while pending (left to the renderer), or
// unloading gives it back. Each case holds the lock on another thread across the delivery.
namespace dxva_test {
namespace {

struct NextHolderCase {
  const char* name;
  // Runs once the lock is free again, with the surface in the slot; `later` is a second surface.
  std::function<void(DXVATest&, IDirect3DSurface9* later)> takeUp;
  bool handedOverAttached;   // the slot's surface ends up as the back buffer
  bool handedOverGivenBack;  // the presenter released the slot's surface
  bool laterAttached;
};

void PrintTo(const NextHolderCase& c, std::ostream* os) {
  *os << c.name;
}

class DXVANextHolderTest : public DXVATest, public ::testing::WithParamInterface<NextHolderCase> {
 public:
  // The fixture's steps, for the table's lambdas.
  void RunFrame() { Frame(); }
  void DeliverSurface(IDirect3DSurface9* s) { Deliver(s); }
  void UnloadPresenter() { Unload(); }
};

TEST_P(DXVANextHolderTest, TakesUpTheSurfaceDeliveredWhileTheLockWasHeldOnce) {
  const NextHolderCase& c = GetParam();
  Connect();
  IDirect3DSurface9* shown = Attached();
  IDirect3DSurface9* handedOver = test_surfaces::CreateSurface(16, 8);
  IDirect3DSurface9* later = test_surfaces::CreateSurface(16, 8);
  const test_surfaces::Watched watchShown(shown);
  const test_surfaces::Watched watchHandedOver(handedOver);
  {
    LockHolder held(Access::SurfaceLock(*presenter));
    Deliver(handedOver);
    EXPECT_EQ(NewSurface(), Address(handedOver));
  }

  c.takeUp(*this, later);
  while (Pump() != 0) {
  }

  EXPECT_TRUE(Access::HandOversEmpty(*presenter));
  EXPECT_EQ(Image()->BackBuffer() == Address(handedOver), c.handedOverAttached);
  EXPECT_EQ(Image()->BackBuffer() == Address(later), c.laterAttached);
  // What the presenter gave back is gone; what it still holds, or left to the renderer, has one
  // reference more than the image's.
  const std::uint32_t handedOverImageRef = c.handedOverAttached ? 1u : 0u;
  EXPECT_EQ(watchHandedOver.OthersReferences(),
            (c.handedOverGivenBack ? 0u : 1u) + handedOverImageRef);
  // The surface attached before was given back in every case (replaced, or by unloading); the
  // image keeps its own reference to what it still shows.
  EXPECT_EQ(watchShown.OthersReferences(), Image()->BackBuffer() == Address(shown) ? 1u : 0u);
  // The references that are still the renderer's (never handed over or left to it) are its own to
  // give back.
  if (!c.handedOverGivenBack && !c.handedOverAttached && watchHandedOver.OthersReferences() > 0)
    handedOver->Release();
  if (!c.laterAttached && Image()->BackBuffer() != Address(later)) {
    EXPECT_EQ(ReferenceCount(later), 1u) << "the renderer's own";
    later->Release();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, DXVANextHolderTest,
    ::testing::Values(
        // The frame attaches it and gives back the surface it replaces.
        NextHolderCase{
            .name = "Frame",
            .takeUp = [](DXVATest& t,
                         IDirect3DSurface9*) { static_cast<DXVANextHolderTest&>(t).RunFrame(); },
            .handedOverAttached = true,
            .handedOverGivenBack = false,
            .laterAttached = false},
        // A later delivery replaces it while pending: no release, the later
        // one is attached by the next frame.
        NextHolderCase{.name = "LaterDelivery",
                       .takeUp =
                           [](DXVATest& t, IDirect3DSurface9* later) {
                             auto& test = static_cast<DXVANextHolderTest&>(t);
                             test.DeliverSurface(later);
                             test.RunFrame();
                           },
                       .handedOverAttached = false,
                       .handedOverGivenBack = false,
                       .laterAttached = true},
        // Unloading gives it back as the pending surface.
        NextHolderCase{.name = "Unloading",
                       .takeUp =
                           [](DXVATest& t, IDirect3DSurface9* later) {
                             auto& test = static_cast<DXVANextHolderTest&>(t);
                             test.UnloadPresenter();
                             later->AddRef();  // delivered after unloading: given back at once
                             test.DeliverSurface(later);
                           },
                       .handedOverAttached = false,
                       .handedOverGivenBack = true,
                       .laterAttached = false}),
    [](const ::testing::TestParamInfo<NextHolderCase>& info) { return info.param.name; });

// A surface delivered before unloading while the surface lock is held elsewhere is the pending
// surface that unloading owes a release, and a surface delivered after unloading meanwhile does
// not make the presenter forget it: both go back at once; the shown one once the lock is free.
TEST_F(DXVATest, SurfacePendingAtAnUnloadThatWaitsIsGivenBackAlsoWhenAnotherFollows) {
  Connect();
  IDirect3DSurface9* shown = Attached();
  IDirect3DSurface9* pending = test_surfaces::CreateSurface(16, 8);
  IDirect3DSurface9* late = test_surfaces::CreateSurface(16, 8);
  const test_surfaces::Watched watchPending(pending);
  const test_surfaces::Watched watchLate(late);
  {
    LockHolder held(Access::SurfaceLock(*presenter));
    Deliver(pending);
    Unload();
    Deliver(late);
    EXPECT_EQ(watchPending.OthersReferences(), 0u);
    EXPECT_EQ(watchLate.OthersReferences(), 0u);
    EXPECT_EQ(ReferenceCount(shown), 2u) << "its release waits for the lock";
  }
  while (Pump() != 0) {
  }
  EXPECT_EQ(ReferenceCount(shown), 1u);  // the image's own
  EXPECT_EQ(watchLate.OthersReferences(), 0u);
  EXPECT_EQ(watchPending.OthersReferences(), 0u);
}

}  // namespace
}  // namespace dxva_test
