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
#include "tests/dx9ex/DX9ExFrameOrderFixture.h"

// What the doubles alone cannot see: the order of a frame's steps against the image and the
// renderer, which locks the presenter holds at each renderer call, and the exact arguments and
// forms of what it hands out.
namespace dx9ex_test {
namespace {

using Access = ORVEX::UI::WPF::DX9ExVideoControlTestAccess;

// One drawn frame: render first, under the renderer lock but before the image's lock; then the
// image is locked, sized from the delivered size, given the surface, marked dirty over exactly
// its back buffer and unlocked. The surface is delivered under a size that is not its own: the
// dirty rectangle and the bytes reported follow the image's pixel size, the element's size the
// delivered one.
TEST_F(DX9ExFrameOrderTest, DrawnFrameRendersThenLocksSizesAttachesMarksAndUnlocks) {
  Connect();
  IDirect3DSurface9* s = NamedSurface("s", 16, 8);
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
