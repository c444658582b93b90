// The Direct3D 9Ex presenter under the faults of a real display: a renderer whose device the
// platform removes, a front buffer that becomes unavailable, and a render thread that stalls
// inside the image's copy. The presenter logs only its own lines, shows the renderer's newest
// surface once it has recovered, and leaks nothing.

#include <future>
#include <thread>

#include "platform/d3d9/standin/Direct3DDevice9Ex.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/GCTesting.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/ImageCallRecorder.h"
#include "tests/dx9ex/DX9ExFixture.h"
#include "tests/support/LineForms.h"

namespace dx9ex_test {
namespace {

using platform::d3d9::Direct3DDevice9Ex;
using platform::d3d9::ObjectLedger;
using platform::wpf::CompositionThread;
using platform::wpf::ImageCall;
using platform::wpf::ImageCallRecorder;

class DX9ExDeviceLossTest : public DX9ExTest {
 protected:
  void SetUp() override {
    DX9ExTest::SetUp();
    surfacesAtStart_ = ObjectLedger::Instance().LiveCount("IDirect3DSurface9");
    devicesAtStart_ = ObjectLedger::Instance().LiveCount("IDirect3DDevice9Ex");
    pressureAtStart_ = platform::runtime::testing::MemoryPressureTotal();
    Connect();
    renderer.DeliverSurfaces(record, /*lent=*/true, 16, 8);
    // The first frame with news makes the renderer's target, which it delivers from inside
    // renderFrame and the frame attaches at once.
    FrameNotice();
    Frame();
    ASSERT_NE(renderer.LastDelivered(), nullptr);
    ASSERT_EQ(Image()->BackBuffer(), Address(renderer.LastDelivered()));
    ExpectShowing(renderer.LastFill());
  }
  void TearDown() override {
    platform::wpf::testing::SetFrontBufferAvailable(true);
    Pump();
    CompositionThread::WaitForComposition();
    DX9ExTest::TearDown();
  }

  void ExpectShowing(std::uint32_t pixel) {
    CompositionThread::WaitForComposition();
    const auto shown = Image()->CopyFrontBuffer();
    EXPECT_EQ(shown.width, 16);
    EXPECT_EQ(shown.pixels, std::vector<std::uint32_t>(16 * 8, pixel));
  }
  // The memory pressure that the presenter's accounting objects reported is withdrawn once the
  // collector has finalised them.
  void ExpectPressureBack() {
    platform::runtime::GC::Collect();
    platform::runtime::GC::WaitForPendingFinalizers();
    EXPECT_EQ(platform::runtime::testing::MemoryPressureTotal(), pressureAtStart_);
  }

  std::size_t surfacesAtStart_ = 0;
  std::size_t devicesAtStart_ = 0;

 private:
  std::int64_t pressureAtStart_ = 0;
};

TEST_F(DX9ExDeviceLossTest, ARemovedDeviceCostsOneErrorAndTheNewSurfaceShowsOnTheNextFrame) {
  IDirect3DSurface9* lost = renderer.LastDelivered();
  const std::uint32_t lastGood = renderer.LastFill();
  renderer.ClearCalls();
  Direct3DDevice9Ex::RemoveAll();

  // The frame that finds the device gone: the renderer's error, the old surface still attached
  // and marked dirty; composition cannot read it and keeps the last picture.
  FrameNotice();
  Frame();
  EXPECT_EQ(Image()->BackBuffer(), Address(lost));
  ExpectShowing(lastGood);
  // No news: the retry, in which the renderer makes a new device and delivers a new target.
  Frame();
  IDirect3DSurface9* recovered = renderer.LastDelivered();
  ASSERT_NE(recovered, lost);
  EXPECT_EQ(renderer.DevicesLost(), 1u);
  // The first frame after the recovery attaches and shows the new surface, its newest picture.
  Frame();
  EXPECT_EQ(Image()->BackBuffer(), Address(recovered));
  ExpectShowing(renderer.LastFill());
  EXPECT_NE(renderer.LastFill(), lastGood);

  const std::vector<ScriptableRenderer::Call> lines = renderer.Calls(Op::kLog);
  ASSERT_EQ(lines.size(), 2u);
  line_forms::ExpectHandedOverAs(
      lines[0], line_forms::Composed(2, "DX9ExVideoControl::onRendering error rendering frame 4"));
  line_forms::ExpectHandedOverAs(
      lines[1], line_forms::Direct(2, "DX9ExVideoControl::onRendering recreated video objects.",
                                   "DX9ExVideoControl::onRendering recreated video objects.", {}));

  // The old device and its target are gone with the image's reference: one device, one surface.
  EXPECT_EQ(ObjectLedger::Instance().LiveCount("IDirect3DDevice9Ex"), devicesAtStart_ + 1);
  EXPECT_EQ(ObjectLedger::Instance().LiveCount("IDirect3DSurface9"), surfacesAtStart_ + 1);
  EXPECT_EQ(ObjectLedger::Instance().ViolationCount(), 0u);
  ExpectPressureBack();
}

TEST_F(DX9ExDeviceLossTest, AnUnavailableFrontBufferChangesNothingThePresenterDoes) {
  renderer.ClearCalls();
  platform::wpf::testing::SetFrontBufferAvailable(false);
  Pump();
  ASSERT_FALSE(Image()->IsFrontBufferAvailable());
  // Software fallback allowed: the image keeps the surface and presents each new picture.
  for (int i = 0; i < 3; ++i) {
    FrameNotice();
    Frame();
    EXPECT_EQ(Image()->BackBuffer(), Address(renderer.LastDelivered()));
    ExpectShowing(renderer.LastFill());
  }
  platform::wpf::testing::SetFrontBufferAvailable(true);
  Pump();
  FrameNotice();
  Frame();
  ExpectShowing(renderer.LastFill());
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 4u);
  EXPECT_TRUE(renderer.Calls(Op::kLog).empty());
  ExpectPressureBack();
}

TEST_F(DX9ExDeviceLossTest, AFrameWaitsInLockForAStalledCopyAndThenDrawsAsUsual) {
  renderer.ClearCalls();
  Image()->StallNextCopy(std::chrono::hours(1));  // ended by the helper below, not by its time
  FrameNotice();
  Frame();  // marks the image; its copy now stalls with the image held
  Image()->WaitForStalledCopy();

  // The next frame's Lock finds the image held; the helper ends the stall once the frame has
  // reached its Lock, which waits for that, without a limit.
  std::promise<void> atLock;
  bool stalledAtLock = false;
  ImageCallRecorder recorder;
  recorder.OnEachCall([&](const ImageCall& call) {
    if (call.kind == ImageCall::Kind::kLock && call.object == Image()) {
      stalledAtLock = Image()->StallActive();
      atLock.set_value();
    }
  });
  std::thread helper([&, image = Image()] {
    atLock.get_future().wait();
    image->EndStall();
  });
  FrameNotice();
  Frame();
  helper.join();
  EXPECT_TRUE(stalledAtLock);
  ExpectShowing(renderer.LastFill());
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 2u);
  EXPECT_TRUE(renderer.Calls(Op::kLog).empty());
}

}  // namespace
}  // namespace dx9ex_test
