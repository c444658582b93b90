#include <gmock/gmock.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/wpf/ImageCallRecorder.h"
#include "tests/dxva/DXVAFixture.h"
#include "tests/support/ImageSteps.h"

// The order of a DXVA-HD frame's steps against the image and the renderer, and which of the
// presenter's locks are held at each renderer call.
namespace dxva_test {
namespace {

using platform::wpf::ImageCallRecorder;
using test_support::ImageSteps;
using test_support::OpName;
using ::testing::ElementsAre;

class DXVAFrameOrderTest : public DXVATest {
 protected:
  // Each renderer call is marked in the image's call sequence, with the locks the calling thread
  // holds: "renderer" (_rendererLock), "surface" (_surfaceLock), "image" (a lock span).
  void SetUp() override {
    DXVATest::SetUp();
    const std::thread::id uiThread = std::this_thread::get_id();
    renderer.SetCallProbe([this, uiThread](Op op) {
      const bool onUiThread = std::this_thread::get_id() == uiThread;
      ScriptableRenderer::CallerState state;
      state.rendererLockHeld = Access::RendererLock(*presenter).IsEntered();
      state.imageLocked = onUiThread && Image() != nullptr && Image()->LockCount() > 0;
      std::string mark = OpName(op);
      if (state.rendererLockHeld)
        mark += " renderer";
      if (Access::SurfaceLock(*presenter).IsEntered())
        mark += " surface";
      if (state.imageLocked)
        mark += " image";
      recorder.Mark(mark);
      return state;
    });
  }
  void TearDown() override {
    renderer.SetCallProbe(nullptr);
    DXVATest::TearDown();
  }

  std::vector<std::string> Steps() { return ImageSteps(recorder.Calls(), {Image()}, names_); }
  IDirect3DSurface9* Named(const char* name, IDirect3DSurface9* s) {
    names_[Address(s)] = name;
    return s;
  }

  ImageCallRecorder recorder;

 private:
  std::map<std::intptr_t, std::string> names_;
};

// Render under the renderer lock alone, then the image's TryLock, the surface change, the dirty
// rectangle over exactly the back buffer (the surface's own size, not the delivered one) and the
// Unlock; the replaced surface is given back. A frame whose image wait runs out logs, changes
// nothing and still unlocks.
TEST_F(DXVAFrameOrderTest, FrameRendersThenTryLocksAttachesMarksAndUnlocks) {
  Connect();
  IDirect3DSurface9* shown = Named("shown", Attached());
  test_surfaces::Watched watchShown(shown);
  IDirect3DSurface9* next = Named("next", test_surfaces::CreateSurface(20, 10));
  Deliver(next, 40, 30);
  recorder.Clear();

  Frame();
  EXPECT_THAT(Steps(), ElementsAre("renderFrame renderer", "TryLock", "SetBackBuffer next",
                                   "AddDirtyRect 0 0 20 10", "Unlock"));
  EXPECT_EQ(watchShown.OthersReferences(), 0u);

  recorder.Clear();
  Frame();
  EXPECT_THAT(Steps(),
              ElementsAre("renderFrame renderer", "TryLock", "AddDirtyRect 0 0 20 10", "Unlock"));

  recorder.Clear();
  Image()->HoldForCopy();
  // The copy is held by this thread; the frame's TryLock waits its 100 ms and gives up.
  Frame();
  Image()->ReleaseCopy();
  EXPECT_THAT(Steps(), ElementsAre("renderFrame renderer", "TryLock", "log image", "Unlock"));
}

}  // namespace
}  // namespace dxva_test
