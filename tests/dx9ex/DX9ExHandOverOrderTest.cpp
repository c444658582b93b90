#include <thread>

#include "tests/dx9ex/DX9ExFixture.h"
#include "tests/support/SeamScript.h"

// The surface hand-over between the surface callback (a renderer thread) and the frame handler
// (the UI thread) goes through two atomics, a surface and a flag, and is correct only in one order
// on each side. Each test stops one side between its two steps and runs the other side there.
namespace dx9ex_test {
namespace {

using test_support::SeamScript;

constexpr const char* kSizeStored = "DX9ExVideoControl::onVideoSurfaceUpdated size stored";
constexpr const char* kStored = "DX9ExVideoControl::onVideoSurfaceUpdated stored";
constexpr const char* kAttachDue = "DX9ExVideoControl::onRendering attach due";
constexpr const char* kFlagLowered = "DX9ExVideoControl::onRendering flag lowered";

class DX9ExHandOverTest : public DX9ExTest {
 protected:
  // The surface callback as a renderer thread makes it, from a thread of its own.
  void DeliverFromRendererThread(void* surface, std::int32_t width, std::int32_t height) {
    std::thread([&] { renderer::CallVideoSurfaceUpdated(record, surface, width, height); }).join();
  }
};

// A surface delivered after the frame lowered the flag and before it read the surface is the one
// it attaches; had it read first, the flag lowered afterwards would swallow the newer surface.
TEST_F(DX9ExHandOverTest, SurfaceDeliveredBetweenLoweringAndReadingIsNotLost) {
  Connect();
  IDirect3DSurface9* older = NewSurface(16, 16);
  IDirect3DSurface9* newer = NewSurface(16, 16);
  Deliver(older, 16, 16);
  SeamScript seams;
  bool delivered = false;
  seams.AtFirstHit(kFlagLowered, [&] {
    DeliverFromRendererThread(newer, 16, 16);
    delivered = true;
  });

  Frame();
  Frame();
  ASSERT_TRUE(delivered);
  EXPECT_EQ(Image()->BackBuffer(), Address(newer));
}

// A null surface delivered after the frame decided to attach and before it lowered the flag is
// read as 0: the frame raises the flag again, so the null surface stays news (every later frame
// renders and sizes the image from it) instead of being dropped with the flag.
TEST_F(DX9ExHandOverTest, NullSurfaceReadDuringAnAttachKeepsTheFlagRaised) {
  Connect();
  IDirect3DSurface9* shown = NewSurface(16, 16);
  Deliver(shown, 16, 16);
  SeamScript seams;
  bool delivered = false;
  seams.AtFirstHit(kAttachDue, [&] {
    DeliverFromRendererThread(nullptr, 32, 24);
    delivered = true;
  });

  Frame();
  ASSERT_TRUE(delivered);
  EXPECT_EQ(Image()->GetStats().backBufferChanges, 0u);
  EXPECT_EQ(Image()->GetStats().dirtyRects, 0u);
  Frames(2);
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 3u);
  EXPECT_EQ(ImageElement()->Width(), 32);
  EXPECT_EQ(ImageElement()->Height(), 24);
  EXPECT_EQ(Image()->GetStats().backBufferChanges, 0u);
}

// A frame that runs while the surface callback has stored a new surface but not yet raised the
// flag sees no news; the flag raised afterwards brings the new surface with it. Raising the flag
// before storing would let that frame take the flag with the old surface and lose the new one.
TEST_F(DX9ExHandOverTest, FrameBetweenStoringAndRaisingSeesNoNewsAndLosesNothing) {
  Connect();
  IDirect3DSurface9* older = NewSurface(16, 16);
  IDirect3DSurface9* newer = NewSurface(16, 16);
  Deliver(older, 16, 16);
  Frame();
  ASSERT_EQ(Image()->BackBuffer(), Address(older));
  renderer.ClearCalls();

  SeamScript seams;
  seams.StopAtFirstHit(kStored);
  std::thread rendererThread([&] { renderer::CallVideoSurfaceUpdated(record, newer, 16, 16); });
  seams.WaitUntilStopped(kStored);
  Frame();
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 0u);
  EXPECT_EQ(Image()->BackBuffer(), Address(older));
  seams.Resume(kStored);
  rendererThread.join();

  Frame();
  EXPECT_EQ(Image()->BackBuffer(), Address(newer));
}

// The surface callback stores the size before the surface: a frame that runs between the two,
// with an earlier delivery still pending, attaches the earlier surface and never the new one with
// the earlier size. Once the delivery is complete, the next frame shows the new surface at its
// own size.
TEST_F(DX9ExHandOverTest, FrameThatReadsANewSurfaceReadsItsSize) {
  Connect();
  IDirect3DSurface9* older = NewSurface(16, 16);
  IDirect3DSurface9* newer = NewSurface(32, 24);
  Deliver(older, 16, 16);

  SeamScript seams;
  seams.StopAtFirstHit(kSizeStored);
  std::thread rendererThread([&] { renderer::CallVideoSurfaceUpdated(record, newer, 32, 24); });
  seams.WaitUntilStopped(kSizeStored);
  Frame();
  EXPECT_EQ(Image()->GetStats().backBufferChanges, 1u) << "the frame attached the pending one";
  EXPECT_EQ(Image()->BackBuffer(), Address(older));
  seams.Resume(kSizeStored);
  rendererThread.join();

  Frame();
  EXPECT_EQ(Image()->BackBuffer(), Address(newer));
  EXPECT_EQ(ImageElement()->Width(), 32);
  EXPECT_EQ(ImageElement()->Height(), 24);
}

}  // namespace
}  // namespace dx9ex_test
