#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/runtime/GCTesting.h"
#include "tests/dxva/DXVAFixture.h"
#include "tests/support/LineForms.h"
#include "tests/support/StandInSurfaces.h"

// Rejections in words of the test's own choosing (long ones, percent signs), which only our own
// Direct3D can script; the platform's own rejections run everywhere.
namespace dxva_test {
namespace {

namespace gc_testing = platform::runtime::testing;
using platform::d3d9::ObjectLedger;
using test_surfaces::StandIn;

TEST_F(DXVATest, RejectedSurfaceIsLoggedWholeOnEveryFrameAndNothingIsMarkedDirty) {
  Connect();
  IDirect3DSurface9* shown = Attached();
  IDirect3DSurface9* rejected = test_surfaces::CreateSurface(16, 8);
  const std::string message = "no 100% match for %s %d; format X8R8G8B8 wanted.";
  StandIn(rejected)->SetRejection(message);
  Deliver(rejected);
  gc_testing::ClearMemoryPressureCalls();
  renderer.ClearCalls();
  const auto before = Image()->GetStats();
  Frame();
  Frame();

  const std::string line = "DXVAVideoControl::onRendering control 1 surface " + message;
  EXPECT_EQ(renderer.LogLines(4), (std::vector<std::string>{line, line}));
  const auto after = Image()->GetStats();
  EXPECT_EQ(after.dirtyRects, before.dirtyRects);
  EXPECT_EQ(after.unlocks - before.unlocks, 2u);
  EXPECT_TRUE(gc_testing::MemoryPressureCalls().empty());
  EXPECT_EQ(Image()->BackBuffer(), Address(shown));
  EXPECT_EQ(ReferenceCount(shown), 2u);
  EXPECT_EQ(ReferenceCount(rejected), 1u);
  EXPECT_EQ(NewSurface(), Address(rejected));

  // Once the image takes it, the earlier surface goes and frames are marked dirty again.
  StandIn(rejected)->SetRejection("");
  Frame();
  EXPECT_EQ(Image()->BackBuffer(), Address(rejected));
  EXPECT_FALSE(ObjectLedger::Instance().IsLive(shown));
  EXPECT_EQ(Image()->GetStats().dirtyRects, after.dirtyRects + 1);
}

// Longer than a 128-byte line, with percent signs (and conversions) up to its last character:
// composed whole, and passed as the format with its percent signs doubled.
TEST_F(DXVATest, RejectedSurfaceLineWithALongMessageAndPercentSignsHasItsLevelAndForm) {
  const std::string message =
      "Surface 100% unusable (%d %s %n): the image shows only render targets of a 9Ex device in a "
      "format composition takes, and this surface is none of that at 100%";
  ASSERT_GT(message.size(), 128u);
  IDirect3DSurface9* s = test_surfaces::CreateSurface(16, 8);
  StandIn(s)->SetRejection(message);
  Connect();
  Deliver(s);
  Frame();
  const std::string id = std::to_string(static_cast<std::int32_t>(presenter->Handle()));
  line_forms::ExpectLoggedOnceAs(
      renderer,
      line_forms::Sized(4, "DXVAVideoControl::onRendering control " + id + " surface " + message));
}

}  // namespace
}  // namespace dxva_test
