#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/dxva/DXVAFixture.h"
#include "tests/support/SeamScript.h"

// A surface callback whose 16 ms wait for _surfaceLock runs out leaves the surface, with its
// reference, in a hand-over slot. Whoever holds the lock next takes it up: a frame, the next
// surface callback, or unloading. Each case holds the lock past the callback's wait on another
// thread, checks that the slot was used, and then that the surface's one reference ends where the
// contract puts it: attached, replaced while pending (left to the renderer), or given back.
namespace dxva_test {
namespace {

using test_support::SeamScript;

constexpr const char* kSurfaceHandedOver = "DXVAVideoControl::onVideoSurfaceUpdated handed over";
constexpr const char* kFinishUnloading = "DXVAVideoControl::finishUnloading";

struct NextHolderCase {
  const char* name;
  // Runs once the lock is free again, with the surface in the slot; `later` is a second surface.
  std::function<void(DXVATest&, Surface* later)> takeUp;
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
  void DeliverSurface(Surface* s) { Deliver(s); }
  void UnloadPresenter() { Unload(); }
};

TEST_P(DXVANextHolderTest, TakesUpTheHandedOverSurfaceOnce) {
  const NextHolderCase& c = GetParam();
  Connect();
  Surface* shown = Attached();
  Surface* handedOver = Surface::Create(16, 8);
  Surface* later = Surface::Create(16, 8);
  SeamScript seams;
  seams.Watch(kSurfaceHandedOver);
  {
    LockHolder held(Access::SurfaceLock(*presenter));
    Deliver(handedOver);
    ASSERT_EQ(seams.Hits(kSurfaceHandedOver), 1u);
    EXPECT_EQ(NewSurface(), Address(shown));
  }

  c.takeUp(*this, later);
  while (Pump() != 0) {
  }

  ObjectLedger& ledger = ObjectLedger::Instance();
  EXPECT_TRUE(Access::HandOversEmpty(*presenter));
  EXPECT_EQ(Image()->BackBuffer() == Address(handedOver), c.handedOverAttached);
  EXPECT_EQ(Image()->BackBuffer() == Address(later), c.laterAttached);
  // What the presenter gave back is gone; what it still holds, or left to the renderer, has one
  // reference more than the image's.
  const bool handedOverImageRef = c.handedOverAttached;
  if (c.handedOverGivenBack) {
    EXPECT_EQ(ledger.IsLive(handedOver), handedOverImageRef);
  } else {
    ASSERT_TRUE(ledger.IsLive(handedOver));
    EXPECT_EQ(handedOver->RefCount(), 1u + (handedOverImageRef ? 1u : 0u));
  }
  // The image keeps its own reference to what it still shows.
  EXPECT_EQ(ledger.IsLive(shown), Image()->BackBuffer() == Address(shown));
  // The surface attached before was given back in every case: replaced, or by unloading.
  if (ledger.IsLive(shown)) {
    EXPECT_EQ(shown->RefCount(), 1u);
  }
  EXPECT_EQ(ledger.ViolationCount(), 0u);
  // The references that are still the renderer's (never handed over or left to it) are its own to
  // give back.
  if (ledger.IsLive(handedOver) && !c.handedOverGivenBack && !c.handedOverAttached)
    handedOver->Release();
  if (ledger.IsLive(later) && !c.laterAttached && Image()->BackBuffer() != Address(later))
    later->Release();
  EXPECT_EQ(ledger.ViolationCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, DXVANextHolderTest,
    ::testing::Values(
        // The frame attaches it and gives back the surface it replaces.
        NextHolderCase{
            "Frame", [](DXVATest& t, Surface*) { static_cast<DXVANextHolderTest&>(t).RunFrame(); },
            true, false, false},
        // A later delivery that has the lock replaces it while pending: no release, the later
        // one is attached by the next frame.
        NextHolderCase{"LaterDelivery",
                       [](DXVATest& t, Surface* later) {
                         auto& test = static_cast<DXVANextHolderTest&>(t);
                         test.DeliverSurface(later);
                         test.RunFrame();
                       },
                       false, false, true},
        // Unloading gives it back as the pending surface.
        NextHolderCase{"Unloading",
                       [](DXVATest& t, Surface* later) {
                         auto& test = static_cast<DXVANextHolderTest&>(t);
                         test.UnloadPresenter();
                         later->AddRef();  // delivered after unloading: given back at once
                         test.DeliverSurface(later);
                       },
                       false, true, false}),
    [](const ::testing::TestParamInfo<NextHolderCase>& info) { return info.param.name; });

// A surface handed over before unloading, while unloading cannot get the lock either, is the
// pending surface that unloading owes a release; a surface delivered after unloading, while the
// lock is still held, must not make the presenter forget it. Both are given back.
TEST_F(DXVATest, SurfaceHandedOverBeforeAnUnloadThatWaitsIsGivenBackAlsoWhenAnotherFollows) {
  Connect();
  Surface* shown = Attached();
  Surface* pending = Surface::Create(16, 8);
  Surface* late = Surface::Create(16, 8);
  SeamScript seams;
  seams.Watch(kSurfaceHandedOver);
  seams.Watch(kFinishUnloading);
  {
    LockHolder held(Access::SurfaceLock(*presenter));
    Deliver(pending);
    ASSERT_EQ(seams.Hits(kSurfaceHandedOver), 1u);
    Unload();
    Deliver(late);
  }
  while (Pump() != 0) {
  }
  EXPECT_GE(seams.Hits(kFinishUnloading), 1u);

  ObjectLedger& ledger = ObjectLedger::Instance();
  EXPECT_EQ(shown->RefCount(), 1u);  // the image's own
  EXPECT_FALSE(ledger.IsLive(late));
  EXPECT_FALSE(ledger.IsLive(pending));
  EXPECT_EQ(ledger.ViolationCount(), 0u);
  if (ledger.IsLive(pending))
    pending->Release();  // keeps the ledger clean for the next test when the check above fails
}

}  // namespace
}  // namespace dxva_test
