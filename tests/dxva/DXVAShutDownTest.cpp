// A presenter whose UI thread's dispatcher shut down before unloading gave its surfaces back:
// the finaliser gives them back, once.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/runtime/GC.h"
#include "tests/dxva/DXVAFixture.h"

namespace dxva_test {
namespace {

struct ShutDownCase {
  const char* name;
  // Unloaded runs first, while another thread holds the surface lock, so that its give-back is
  // left to a retry that the shut-down then drops; else no Unloaded runs at all.
  bool unloadedWithTheLockHeld;
};

void PrintTo(const ShutDownCase& c, std::ostream* os) {
  *os << c.name;
}

class DXVAShutDownTest : public ::testing::TestWithParam<ShutDownCase> {};

TEST_P(DXVAShutDownTest, FinaliserGivesBackWhatUnloadingNeverDid) {
  ScriptableRenderer renderer;  // outlives the presenter, whose clean-up detaches it
  IDirect3DSurface9* attached = test_surfaces::CreateSurface(16, 8);
  IDirect3DSurface9* pending = test_surfaces::CreateSurface(16, 8);
  std::optional<test_surfaces::Watched> attachedWatch(attached);
  std::optional<test_surfaces::Watched> pendingWatch(pending);
  std::uint32_t id = 0;
  bool retryWasQueued = false;
  std::thread([&] {
    auto& dispatcher = platform::wpf::Dispatcher::CurrentDispatcher();
    auto window = New<platform::wpf::Window>();
    auto canvas = New<platform::wpf::Canvas>();
    window->SetContent(canvas);
    window->Show();
    auto presenter = New<DXVAVideoControl>();
    canvas->Children().Add(presenter);
    dispatcher.ProcessQueue();
    id = static_cast<std::uint32_t>(presenter->Handle());
    auto* record = renderer::Registrations::Find(id);
    ASSERT_NE(record, nullptr);
    renderer::CallRegisterRenderParamsChanged(record, &renderer);
    renderer::CallVideoSurfaceUpdated(record, attached, 16, 8);  // its reference handed over
    platform::wpf::FrameClock::Tick();
    renderer::CallVideoSurfaceUpdated(record, pending, 16, 8);
    if (GetParam().unloadedWithTheLockHeld) {
      LockHolder holder(Access::SurfaceLock(*presenter));
      canvas->Children().Remove(presenter.get());
      EXPECT_EQ(dispatcher.ProcessQueue(), 1u);  // Unloaded: its surface part waits for a retry
      retryWasQueued = dispatcher.PendingCount() == 1;
      dispatcher.InvokeShutdown();
    } else {
      dispatcher.InvokeShutdown();
    }
    window->Close();
    platform::wpf::CompositionThread::WaitForComposition();
  }).join();
  EXPECT_EQ(retryWasQueued, GetParam().unloadedWithTheLockHeld);
  // The attached surface is still the presenter's and the image's. The pending one is still the
  // presenter's unless unloading ran: that gives it back at once, whichever lock is held.
  EXPECT_EQ(attachedWatch->OthersReferences(), 2u);
  EXPECT_EQ(pendingWatch->OthersReferences(), GetParam().unloadedWithTheLockHeld ? 0u : 1u);

  for (int i = 0; i < 3; ++i) {
    platform::runtime::GC::Collect();
    platform::runtime::GC::WaitForPendingFinalizers();
  }
  EXPECT_EQ(renderer::Registrations::Find(id), nullptr);
  EXPECT_EQ(attachedWatch->OthersReferences(), 0u);
  EXPECT_EQ(pendingWatch->OthersReferences(), 0u);
  attachedWatch.reset();  // frees them: a second give-back would be a use after free
  pendingWatch.reset();
}

INSTANTIATE_TEST_SUITE_P(Ways, DXVAShutDownTest,
                         ::testing::Values(ShutDownCase{"NoUnloaded", false},
                                           ShutDownCase{"UnloadingRetryDropped", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dxva_test
