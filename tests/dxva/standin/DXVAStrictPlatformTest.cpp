#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/runtime/GC.h"
#include "tests/dxva/DXVAFixture.h"

namespace dxva_test {
namespace {

using platform::d3d9::ObjectLedger;

using RegistrationKind = renderer::RegistrationCall::Kind;

// Renderer threads announce renderers and deliver surfaces, each with its reference, while the
// UI thread runs frames; then the presenter is unloaded (the threads still deliver), dropped, and
// the finaliser thread runs its clean-up. Every WPF object throws when another thread touches it,
// so a callback or clean-up that reached WPF would show up as a caught exception here (the
// finaliser's would end the process).
TEST_F(DXVATest, RendererThreadsAndTheFinaliserNeverTouchWpf) {
  Connect();
  renderer.SetRecording(false);
  second.SetRecording(false);
  ObjectLedger::Instance().SetRecording(false);

  std::atomic<bool> stop{false};
  std::atomic<int> escaped{0};
  std::atomic<int> deliveries{0};
  std::atomic<int> announcements{0};
  constexpr int kThreads = 2;
  constexpr int kMaxPerThread = 5000;
  std::vector<std::vector<IDirect3DSurface9*>> delivered(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kMaxPerThread && !stop.load(); ++n) {
        try {
          IDirect3DSurface9* s = test_surfaces::CreateSurface(8, 8);
          delivered[t].push_back(s);
          renderer::CallVideoSurfaceUpdated(record, s, 8, 8);
          deliveries.fetch_add(1);
          if (n % 8 == t) {
            renderer::CallRegisterRenderParamsChanged(record, n % 16 < 8 ? &second : &renderer);
            announcements.fetch_add(1);
          }
        } catch (...) {
          escaped.fetch_add(1);
        }
      }
    });
  }
  for (int frame = 0; frame < 300 || deliveries.load() < 2000; ++frame) {
    Frame();
    Pump();
  }
  Unload();
  const int atUnload = deliveries.load();
  while (deliveries.load() < atUnload + 200 && deliveries.load() < kThreads * kMaxPerThread) {
    Pump();
    std::this_thread::yield();
  }
  stop.store(true);
  for (std::thread& t : threads)
    t.join();
  while (Pump() != 0) {
  }
  EXPECT_EQ(escaped.load(), 0);
  EXPECT_GT(announcements.load(), 0);

  // Dropped: the finaliser thread cleans up, detaching whichever renderer it holds.
  renderer.SetRecording(true);
  second.SetRecording(true);
  renderer.ClearCalls();
  second.ClearCalls();
  const auto id = static_cast<std::uint32_t>(presenter->Handle());
  presenter = nullptr;
  platform::runtime::GC::Collect();
  platform::runtime::GC::WaitForPendingFinalizers();
  EXPECT_EQ(renderer::Registrations::Find(id), nullptr);
  bool removedOnFinaliser = false;
  for (const auto& call : renderer::Registrations::Calls())
    if (call.kind == RegistrationKind::kRemove && call.id == id)
      removedOnFinaliser = call.thread != std::this_thread::get_id();
  EXPECT_TRUE(removedOnFinaliser);
  const std::size_t detaches =
      renderer.CallCount(Op::kSetWindow) + second.CallCount(Op::kSetWindow);
  EXPECT_EQ(detaches, 1u);

  // The surfaces that the presenter never took are still the renderer's.
  platform::runtime::GC::Collect();
  for (const std::vector<IDirect3DSurface9*>& surfaces : delivered)
    for (IDirect3DSurface9* s : surfaces)
      if (ObjectLedger::Instance().IsLive(s))
        s->Release();
  EXPECT_EQ(ObjectLedger::Instance().ViolationCount(), 0u);
}

}  // namespace
}  // namespace dxva_test
