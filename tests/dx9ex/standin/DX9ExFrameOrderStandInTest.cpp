#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/dx9ex/DX9ExFrameOrderFixture.h"
#include "tests/support/StandInSurfaces.h"

// The frame order with a rejection of the test's own wording, which only our own Direct3D can
// script.
namespace dx9ex_test {
namespace {

using test_surfaces::StandIn;

// Every call into the renderer from the registration callback, the window hand-over, the draw
// path and the retry path is made under the renderer lock; renderFrame never with the image
// locked. Each line reaches log in its own form: the two lines with a number composed whole and
// passed as the format alone, the rejection line likewise with its percent signs doubled, the
// others as a format with their values.
TEST_F(DX9ExFrameOrderTest, EveryRendererCallHoldsTheRendererLockAndEachLineHasItsForm) {
  Frame();
  renderer.SetResults(Op::kSetWindow, {7});
  renderer.SetResults(Op::kRenderFrame, {5, 0});
  std::thread([&] { renderer::CallRegisterRenderParamsChanged(record, &renderer); }).join();
  Pump();   // updateWindow: setWindow fails
  Frame();  // updateWindow again, accepted; nothing to draw
  IDirect3DSurface9* rejected = NamedSurface("rejected", 16, 8);
  StandIn(rejected)->SetRejection("no 100% share");
  Deliver(rejected, 16, 8);
  Frame();  // renderFrame fails; the surface is rejected
  StandIn(rejected)->SetRejection("");
  Frame();  // window again; renderFrame succeeds on the draw path; attached
  FrameNotice();
  renderer.SetResults(Op::kRenderFrame, {9, 0});
  Frame();  // draw path fails
  Frame();  // retry path recovers

  struct Line {
    std::int32_t level;
    std::string text;
    std::string format;
  };
  const std::string handle = std::to_string(As32BitWindow(window->NativeHandle()));
  const std::vector<Line> expected = {
      {2048, "DX9ExVideoControl::onRegisterRenderParamsChanged 1920.000000 x 1080.000000",
       "DX9ExVideoControl::onRegisterRenderParamsChanged %f x %f"},
      {2048, "DX9ExVideoControl::updateWindow " + handle, "DX9ExVideoControl::updateWindow %d"},
      {4, "DX9ExVideoControl::updateWindow error 7", "DX9ExVideoControl::updateWindow error 7"},
      {2048, "DX9ExVideoControl::updateWindow " + handle, "DX9ExVideoControl::updateWindow %d"},
      {2, "DX9ExVideoControl::onRendering error rendering frame 5",
       "DX9ExVideoControl::onRendering error rendering frame 5"},
      {4, "DX9ExVideoControl::onRendering no 100% share",
       "DX9ExVideoControl::onRendering no 100%% share"},
      {2048, "DX9ExVideoControl::updateWindow " + handle, "DX9ExVideoControl::updateWindow %d"},
      {2, "DX9ExVideoControl::onRendering error rendering frame 9",
       "DX9ExVideoControl::onRendering error rendering frame 9"},
      {2, "DX9ExVideoControl::onRendering recreated video objects.",
       "DX9ExVideoControl::onRendering recreated video objects."},
  };
  const auto logs = renderer.Calls(Op::kLog);
  ASSERT_EQ(logs.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(logs[i].level, expected[i].level);
    EXPECT_EQ(logs[i].text, expected[i].text);
    EXPECT_EQ(logs[i].format, expected[i].format);
  }

  const auto calls = renderer.Calls();
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 4u);
  EXPECT_EQ(renderer.CallCount(Op::kSetScreenSize), 1u);
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 3u);
  for (const ScriptableRenderer::Call& call : calls) {
    SCOPED_TRACE(std::string(OpName(call.op)) + " " + call.text);
    EXPECT_TRUE(call.rendererLockHeld);
    if (call.op == Op::kRenderFrame) {
      EXPECT_FALSE(call.imageLocked);
    }
  }
}

}  // namespace
}  // namespace dx9ex_test
