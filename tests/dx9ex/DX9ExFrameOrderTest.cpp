#include <gmock/gmock.h>

#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/GCTesting.h"
#include "platform/wpf/ImageCallRecorder.h"
#include "tests/dx9ex/DX9ExFixture.h"
#include "tests/support/ImageSteps.h"

// What the doubles alone cannot see: the order of a frame's steps against the image and the
// renderer, which locks the presenter holds at each renderer call, and the exact arguments and
// forms of what it hands out.
namespace dx9ex_test {
namespace {

using Access = ORVEX::UI::WPF::DX9ExVideoControlTestAccess;
using platform::wpf::ImageCall;
using platform::wpf::ImageCallRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test_support::ImageSteps;
using test_support::OpName;

// Records the image's and the image element's calls and, in the same sequence, every renderer
// call, each with whether the calling thread held the presenter's renderer lock and the image.
class DX9ExFrameOrderTest : public DX9ExTest {
 protected:
  void SetUp() override {
    DX9ExTest::SetUp();
    const std::thread::id uiThread = std::this_thread::get_id();
    renderer.SetCallProbe([this, uiThread](Op op) {
      ScriptableRenderer::CallerState state;
      state.rendererLockHeld = Access::RendererLock(*presenter).IsEntered();
      // The image belongs to the UI thread; a call from elsewhere cannot hold its lock.
      state.imageLocked = std::this_thread::get_id() == uiThread && ImageElement()->Source() &&
                          Image()->LockCount() > 0;
      recorder.Mark(OpName(op));
      return state;
    });
  }
  void TearDown() override {
    renderer.SetCallProbe(nullptr);
    DX9ExTest::TearDown();
  }

  // The recorded steps of the presenter's image and image element, and the renderer calls.
  std::vector<std::string> Steps() {
    return ImageSteps(recorder.Calls(), {Image(), ImageElement()}, names_);
  }
  Surface* NamedSurface(const char* name, std::uint32_t width, std::uint32_t height) {
    Surface* s = NewSurface(width, height);
    names_[reinterpret_cast<std::intptr_t>(s)] = name;
    return s;
  }

  ImageCallRecorder recorder;

 private:
  std::map<std::intptr_t, std::string> names_;
};

// One drawn frame: render first, under the renderer lock but before the image's lock; then the
// image is locked, sized from the delivered size, given the surface, marked dirty over exactly
// its back buffer and unlocked. The surface is delivered under a size that is not its own: the
// dirty rectangle and the bytes reported follow the image's pixel size, the element's size the
// delivered one.
TEST_F(DX9ExFrameOrderTest, DrawnFrameRendersThenLocksSizesAttachesMarksAndUnlocks) {
  Connect();
  Surface* s = NamedSurface("s", 16, 8);
  Deliver(s, 40, 30);
  recorder.Clear();
  platform::runtime::testing::ClearMemoryPressureCalls();

  Frame();

  EXPECT_THAT(Steps(), ElementsAre("renderFrame", "Lock", "Width 40", "Height 30",
                                   "SetBackBuffer s", "AddDirtyRect 0 0 16 8", "Unlock"));
  const auto renders = renderer.Calls(Op::kRenderFrame);
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_TRUE(renders[0].rendererLockHeld);
  EXPECT_FALSE(renders[0].imageLocked);
  const auto pressure = platform::runtime::testing::MemoryPressureCalls();
  ASSERT_EQ(pressure.size(), 1u);
  EXPECT_EQ(pressure[0].kind, platform::runtime::testing::MemoryPressureCall::Kind::kAdd);
  EXPECT_EQ(pressure[0].bytes, 16 * 8 * 4);

  // A frame notice with the surface attached: render, and the image is marked dirty again over
  // its back buffer without being attached anew.
  recorder.Clear();
  FrameNotice();
  Frame();
  EXPECT_THAT(Steps(), ElementsAre("renderFrame", "Lock", "Width 40", "Height 30",
                                   "AddDirtyRect 0 0 16 8", "Unlock"));
}

// Holds the presenter's renderer lock on a helper thread while the UI thread runs one frame, and
// tells whether that frame waited for the lock. A frame that waits blocks until the helper's
// deadline passes; a frame that takes no lock finishes at once and wakes the helper.
bool FrameWaitedForTheLock(platform::runtime::Monitor& lock, const std::function<void()>& frame,
                           std::chrono::milliseconds deadline) {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool frameDone = false;
  bool waited = false;
  std::thread holder([&] {
    lock.Enter();
    std::unique_lock guard(mutex);
    held = true;
    changed.notify_all();
    waited = !changed.wait_for(guard, deadline, [&] { return frameDone; });
    guard.unlock();
    lock.Exit();
  });
  {
    std::unique_lock guard(mutex);
    changed.wait(guard, [&] { return held; });
  }
  frame();
  {
    std::lock_guard guard(mutex);
    frameDone = true;
  }
  changed.notify_all();
  holder.join();
  return waited;
}

// A frame without news (no surface, no notice, no pending error, window accepted) touches
// neither the renderer lock nor the image and calls nothing; a frame with news does wait.
TEST_F(DX9ExFrameOrderTest, FrameWithoutNewsTakesNoLockAndTouchesNothing) {
  Connect();
  Deliver(NamedSurface("s", 16, 8), 16, 8);
  Frame();
  recorder.Clear();
  renderer.ClearCalls();

  // Generous: the frame that takes no lock wakes the helper at once.
  EXPECT_FALSE(FrameWaitedForTheLock(
      Access::RendererLock(*presenter), [&] { Frame(); }, std::chrono::seconds(10)));
  EXPECT_THAT(Steps(), IsEmpty());
  EXPECT_TRUE(renderer.Calls().empty());

  FrameNotice();
  // The frame that waits is let go when the deadline passes.
  EXPECT_TRUE(FrameWaitedForTheLock(
      Access::RendererLock(*presenter), [&] { Frame(); }, std::chrono::milliseconds(50)));
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u);
}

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
  Surface* rejected = NamedSurface("rejected", 16, 8);
  rejected->SetRejection("no 100% share");
  Deliver(rejected, 16, 8);
  Frame();  // renderFrame fails; the surface is rejected
  rejected->SetRejection("");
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

// A window that has no native handle yet is not handed over: nothing is written into the record,
// nothing logged and no setWindow made, and the presenter is not sized; the window is handed over
// once it has a handle.
TEST(DX9ExWindowWithoutHandle, IsNotHandedOverUntilItHasOne) {
  renderer::Registrations::Clear();
  ScriptableRenderer renderer;
  auto window = New<platform::wpf::Window>();
  window->SetWidth(640);
  window->SetHeight(360);
  auto canvas = New<platform::wpf::Canvas>();
  window->SetContent(canvas);
  auto presenter = New<DX9ExVideoControl>();
  canvas->Children().Add(presenter);
  WindowsVideoControlDetails* record =
      renderer::Registrations::Find(static_cast<std::uint32_t>(presenter->Handle()));
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(platform::wpf::Window::GetWindow(presenter.get()), window.get());
  ASSERT_FALSE(window->IsShown());

  renderer::CallRegisterRenderParamsChanged(record, &renderer);
  renderer.ClearCalls();
  ASSERT_EQ(platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue(), 1u);
  EXPECT_TRUE(renderer.Calls().empty());
  EXPECT_EQ(renderer::RecordWindow(record), 0);
  EXPECT_TRUE(std::isnan(presenter->Width()));

  window->Show();
  window->UpdateLayout();
  platform::wpf::FrameClock::Tick();
  EXPECT_EQ(renderer::RecordWindow(record), As32BitWindow(window->NativeHandle()));
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 1u);

  presenter->Dispose();
  window->Close();
  platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
}

}  // namespace
}  // namespace dx9ex_test
