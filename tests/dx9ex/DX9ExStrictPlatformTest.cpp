#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/GC.h"
#include "tests/dx9ex/DX9ExFixture.h"

namespace dx9ex_test {
namespace {

using Access = ORVEX::UI::WPF::DX9ExVideoControlTestAccess;
using RegistrationKind = renderer::RegistrationCall::Kind;

// A renderer thread has stored its first surface but not yet raised its flag when a frame notice
// brings the draw path: nothing is attached, so the image has no back buffer to mark dirty.
// Once the flag follows, the next frame attaches that surface and marks it.
TEST_F(DX9ExTest, FrameBetweenAFirstSurfaceAndItsFlagMarksNothingDirty) {
  Connect();
  IDirect3DSurface9* surface = NewSurface(16, 8);
  Access::StoreSurface(*presenter, Address(surface));
  FrameNotice();

  EXPECT_NO_THROW(Frame());
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u) << "the draw path ran";
  EXPECT_EQ(Image()->BackBuffer(), 0);
  EXPECT_EQ(Image()->GetStats().dirtyRects, 0u);
  EXPECT_EQ(Image()->LockCount(), 0);

  Access::RaiseSurfaceFlag(*presenter);
  Frame();
  EXPECT_EQ(Image()->BackBuffer(), Address(surface));
  EXPECT_EQ(Image()->GetStats().dirtyRects, 1u);
}

// The window reaches the renderer as a 32-bit handle: the record's field and the updateWindow
// line's number are the handle's low 32 bits read as signed, on both ABIs. Two windows shown one
// after the other cover a handle whose low half has its top bit set and one whose has not.
TEST_F(DX9ExTest, WindowGoesToTheRendererAsItsLow32BitsReadAsSigned) {
  bool sawNegative = false;
  bool sawPositive = false;
  for (int i = 0; i < 2; ++i) {
    auto w = New<platform::wpf::Window>();
    auto c = New<platform::wpf::Canvas>();
    w->SetContent(c);
    w->Show();
    auto p = New<DX9ExVideoControl>();
    c->Children().Add(p);
    w->UpdateLayout();
    WindowsVideoControlDetails* r =
        renderer::Registrations::Find(static_cast<std::uint32_t>(p->Handle()));
    ASSERT_NE(r, nullptr);
    ScriptableRenderer own;
    platform::wpf::FrameClock::Tick();
    ASSERT_TRUE(renderer::CallRegisterRenderParamsChanged(r, &own));
    Pump();

    const std::intptr_t expected = As32BitWindow(w->NativeHandle());
    (expected < 0 ? sawNegative : sawPositive) = true;
    EXPECT_EQ(renderer::RecordWindow(r), expected);
    const auto windows = own.Calls(Op::kSetWindow);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].window, expected);
    EXPECT_EQ(own.LogLines(2048).back(), "DX9ExVideoControl::updateWindow " +
                                             std::to_string(static_cast<std::int32_t>(expected)));
    p->Dispose();
    w->Close();
  }
#if defined(_WIN32)
  // The platform's handles are small numbers: only our own windows hand out one whose low half
  // has its top bit set.
  EXPECT_TRUE(sawPositive);
#else
  EXPECT_TRUE(sawNegative);
  EXPECT_TRUE(sawPositive);
#endif
}

// Renderer threads announce the renderer, deliver surfaces and signal frames while the UI thread
// runs frames and pumps the window updates they queue; then the presenter is unloaded and
// dropped and the finaliser thread runs its clean-up. Every WPF object throws when another
// thread touches it, so a renderer-thread callback or a clean-up that reached WPF would show up
// as a caught exception here (the finaliser's would end the process).
TEST_F(DX9ExTest, RendererThreadsAndTheFinaliserNeverTouchWpf) {
  Connect();
  test_surfaces::StopRecordingObjectEvents();
  renderer.SetRecording(false);
  constexpr int kSurfaces = 4;
  std::vector<IDirect3DSurface9*> surfaces;
  for (int i = 0; i < kSurfaces; ++i)
    surfaces.push_back(NewSurface(8 + i, 4 + i));

  std::atomic<bool> stop{false};
  std::atomic<int> escaped{0};
  std::atomic<unsigned> deliveries{0};
  std::atomic<unsigned> notices{0};
  std::atomic<unsigned> announcements{0};
  auto guarded = [&escaped](auto&& call) {
    try {
      call();
    } catch (...) {
      escaped.fetch_add(1);
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (unsigned n = 0; !stop.load(); ++n) {
      const int k = static_cast<int>(n % kSurfaces);
      guarded([&] { renderer::CallVideoSurfaceUpdated(record, surfaces[k], 8 + k, 4 + k); });
      deliveries.fetch_add(1);
    }
  });
  threads.emplace_back([&] {
    while (!stop.load()) {
      guarded([&] { renderer::CallVideoFrameReady(record); });
      notices.fetch_add(1);
    }
  });
  threads.emplace_back([&] {
    // Each announcement logs, sets the screen size and queues a window update.
    while (!stop.load() && announcements.load() < 200) {
      guarded([&] { renderer::CallRegisterRenderParamsChanged(record, &renderer); });
      announcements.fetch_add(1);
    }
  });

  for (int frame = 0; frame < 500 || deliveries.load() < 5000 || notices.load() < 5000 ||
                      announcements.load() < 200;
       ++frame) {
    Pump();
    Frame();
  }
  stop.store(true);
  for (std::thread& t : threads)
    t.join();
  Pump();
  EXPECT_EQ(escaped.load(), 0);
  EXPECT_GT(renderer.CallCount(Op::kRenderFrame), 0u);

  // Unloaded and dropped: the finaliser thread cleans up, with a renderer to detach.
  const auto id = static_cast<std::uint32_t>(presenter->Handle());
  canvas->Children().Remove(presenter.get());
  Pump();  // its Unloaded
  presenter = nullptr;
  renderer.SetRecording(true);
  renderer.ClearCalls();
  platform::runtime::GC::Collect();
  platform::runtime::GC::WaitForPendingFinalizers();
  EXPECT_EQ(renderer::Registrations::Find(id), nullptr);
  bool removedOnFinaliser = false;
  for (const auto& call : renderer::Registrations::Calls())
    if (call.kind == RegistrationKind::kRemove && call.id == id)
      removedOnFinaliser = call.thread != std::this_thread::get_id();
  EXPECT_TRUE(removedOnFinaliser);
  const auto detached = renderer.Calls(Op::kSetWindow);
  ASSERT_EQ(detached.size(), 1u);
  EXPECT_EQ(detached[0].window, 0);
  EXPECT_NE(detached[0].thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace dx9ex_test
