// The DXVA-HD presenter under the faults of a real display: a renderer whose device the platform
// removes, a front buffer that becomes unavailable, and a render thread that stalls inside the
// image's copy. The presenter logs only its own lines, shows the renderer's newest surface once
// it has recovered, gives back every surface, and waits for nothing without a bound.

#include "platform/d3d9/standin/Direct3DDevice9Ex.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/GCTesting.h"
#include "platform/wpf/CompositionThread.h"
#include "tests/dxva/DXVAFixture.h"
#include "tests/support/LineForms.h"

namespace dxva_test {
namespace {

using platform::d3d9::Direct3DDevice9Ex;
using platform::d3d9::ObjectLedger;
using platform::wpf::CompositionThread;

class DXVADeviceLossTest : public DXVATest {
 protected:
  void SetUp() override {
    DXVATest::SetUp();
    surfacesAtStart_ = ObjectLedger::Instance().LiveCount("IDirect3DSurface9");
    devicesAtStart_ = ObjectLedger::Instance().LiveCount("IDirect3DDevice9Ex");
    pressureAtStart_ = platform::runtime::testing::MemoryPressureTotal();
    renderer.DeliverSurfaces(record, /*lent=*/false, 16, 8);
    // The renderer delivers a new surface from inside each renderFrame; the frame attaches it.
    Connect();
    Frame();
    ASSERT_EQ(Image()->BackBuffer(), Address(renderer.LastDelivered()));
    ExpectShowing(renderer.LastFill());
    renderer.ClearCalls();
  }
  void TearDown() override {
    platform::wpf::testing::SetFrontBufferAvailable(true);
    Pump();
    CompositionThread::WaitForComposition();
    DXVATest::TearDown();
  }

  void ExpectShowing(std::uint32_t pixel) {
    CompositionThread::WaitForComposition();
    const auto shown = Image()->CopyFrontBuffer();
    EXPECT_EQ(shown.width, 16);
    EXPECT_EQ(shown.pixels, std::vector<std::uint32_t>(16 * 8, pixel));
  }
  // Unloaded, the presenter has given back every surface: only the image's back buffer is left.
  void ExpectNothingLeftButTheShownSurface() {
    Unload();
    Pump();
    EXPECT_EQ(NewSurface(), 0);
    EXPECT_EQ(CurrentSurface(), 0);
    renderer.ReleaseUnusedSurfaces();
    EXPECT_EQ(ObjectLedger::Instance().LiveCount("IDirect3DSurface9"),
              surfacesAtStart_ + (Image()->BackBuffer() != 0 ? 1u : 0u));
    // The renderer's device; a removed one went with its last surface.
    EXPECT_EQ(ObjectLedger::Instance().LiveCount("IDirect3DDevice9Ex"), devicesAtStart_ + 1);
    EXPECT_EQ(ObjectLedger::Instance().ViolationCount(), 0u);
    platform::runtime::GC::Collect();
    platform::runtime::GC::WaitForPendingFinalizers();
    EXPECT_EQ(platform::runtime::testing::MemoryPressureTotal(), pressureAtStart_);
  }
  std::string Id() const { return std::to_string(presenter->Handle()); }

 private:
  std::int64_t pressureAtStart_ = 0;
  std::size_t surfacesAtStart_ = 0;
  std::size_t devicesAtStart_ = 0;
};

TEST_F(DXVADeviceLossTest, ARemovedDeviceCostsOneErrorAndTheNewSurfaceShowsOnTheNextFrame) {
  IDirect3DSurface9* lost = renderer.LastDelivered();
  const std::uint32_t lastGood = renderer.LastFill();
  Direct3DDevice9Ex::RemoveAll();

  // The frame that finds the device gone: the renderer's error; the old surface stays attached
  // and dirty, and composition, unable to read it, keeps the last picture.
  Frame();
  EXPECT_EQ(CurrentSurface(), Address(lost));
  ExpectShowing(lastGood);
  EXPECT_EQ(renderer.DevicesLost(), 1u);
  // The next frame: a new device, a new surface, attached and shown at once.
  Frame();
  IDirect3DSurface9* recovered = renderer.LastDelivered();
  ASSERT_NE(recovered, lost);
  EXPECT_EQ(CurrentSurface(), Address(recovered));
  ExpectShowing(renderer.LastFill());
  EXPECT_NE(renderer.LastFill(), lastGood);
  Frame();
  ExpectShowing(renderer.LastFill());

  const std::vector<ScriptableRenderer::Call> lines = renderer.Calls(Op::kLog);
  ASSERT_EQ(lines.size(), 1u);
  line_forms::ExpectHandedOverAs(
      lines[0], line_forms::Composed(2, "DXVAVideoControl::onRendering control " + Id() +
                                            " error rendering frame 4"));
  renderer.ClearCalls();
  ExpectNothingLeftButTheShownSurface();
  ASSERT_EQ(renderer.Calls(Op::kLog).size(), 1u);
  line_forms::ExpectHandedOverAs(
      renderer.Calls(Op::kLog)[0],
      line_forms::Direct(2048, "DXVAVideoControl::onUnloaded control " + Id(),
                         "DXVAVideoControl::onUnloaded control %d", {Id()}));
}

TEST_F(DXVADeviceLossTest, AnUnavailableFrontBufferChangesNothingThePresenterDoes) {
  platform::wpf::testing::SetFrontBufferAvailable(false);
  Pump();
  ASSERT_FALSE(Image()->IsFrontBufferAvailable());
  for (int i = 0; i < 3; ++i) {
    Frame();
    EXPECT_EQ(CurrentSurface(), Address(renderer.LastDelivered()));
    ExpectShowing(renderer.LastFill());
  }
  platform::wpf::testing::SetFrontBufferAvailable(true);
  Pump();
  Frame();
  ExpectShowing(renderer.LastFill());
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 4u);
  EXPECT_TRUE(renderer.Calls(Op::kLog).empty());
  ExpectNothingLeftButTheShownSurface();
}

TEST_F(DXVADeviceLossTest, AStalledCopyCostsAFrameItsTryLockAndNoUnboundedWait) {
  Image()->StallNextCopy(std::chrono::hours(1));  // ended below, never by its time
  Frame();
  Image()->WaitForStalledCopy();
  IDirect3DSurface9* pending = nullptr;
  // While the copy holds the image, a frame gives up on the image's lock after its time and
  // returns: the stall is still on when it does.
  Frame();
  pending = renderer.LastDelivered();
  EXPECT_TRUE(Image()->StallActive());
  EXPECT_EQ(NewSurface(), Address(pending));
  EXPECT_NE(CurrentSurface(), Address(pending));
  const std::vector<ScriptableRenderer::Call> lines = renderer.Calls(Op::kLog);
  ASSERT_EQ(lines.size(), 1u);
  line_forms::ExpectHandedOverAs(
      lines[0],
      line_forms::Composed(2, "DXVAVideoControl::onRendering TryLock failed control " + Id()));
  Image()->EndStall();
  CompositionThread::WaitForComposition();
  // The next frame attaches the pending surface, which the renderer drew anew rather than
  // replace it: a pending surface that a later one replaces is never given back by the presenter.
  Frame();
  EXPECT_EQ(CurrentSurface(), Address(pending));
  EXPECT_EQ(CurrentSurface(), Address(renderer.LastDelivered()));
  ExpectShowing(renderer.LastFill());
  EXPECT_EQ(renderer.Calls(Op::kLog).size(), 1u);
  renderer.ClearCalls();
  ExpectNothingLeftButTheShownSurface();
}

TEST_F(DXVADeviceLossTest, ASurfacePendingWhenItsDeviceGoesIsReplacedAndGivenBack) {
  Image()->StallNextCopy(std::chrono::hours(1));
  Frame();
  Image()->WaitForStalledCopy();
  Frame();  // its TryLock fails: the surface delivered stays pending
  IDirect3DSurface9* pending = renderer.LastDelivered();
  ASSERT_EQ(NewSurface(), Address(pending));
  Direct3DDevice9Ex::RemoveAll();
  Frame();  // the renderer finds the device gone; the surface is still pending
  EXPECT_EQ(NewSurface(), Address(pending));
  Image()->EndStall();
  CompositionThread::WaitForComposition();
  Frame();  // a surface of a new device replaces the pending one, and is shown
  EXPECT_NE(renderer.LastDelivered(), pending);
  EXPECT_EQ(CurrentSurface(), Address(renderer.LastDelivered()));
  ExpectShowing(renderer.LastFill());
  const std::vector<ScriptableRenderer::Call> lines = renderer.Calls(Op::kLog);
  ASSERT_EQ(lines.size(), 3u);
  const std::string tryLockFailed = "DXVAVideoControl::onRendering TryLock failed control " + Id();
  EXPECT_EQ(lines[0].text, tryLockFailed);
  EXPECT_EQ(lines[1].text,
            "DXVAVideoControl::onRendering control " + Id() + " error rendering frame 4");
  EXPECT_EQ(lines[2].text, tryLockFailed);
  EXPECT_EQ(renderer.DevicesLost(), 1u);
  renderer.ClearCalls();
  ExpectNothingLeftButTheShownSurface();
}

}  // namespace
}  // namespace dxva_test
