// A window closed once its UI thread's dispatcher has shut down: no Unloaded comes, so what the
// presenters own is given back only by their clean-up when they are finalised.

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"
#include "platform/runtime/GCTesting.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Viewbox.h"
#include "renderer/RecordCalls.h"
#include "renderer/ScriptableRenderer.h"
#include "tests/host/standin/ScriptedHostFixture.h"

namespace host_test::scripted {
namespace {

using platform::d3d9::ObjectLedger;
using platform::d3d9::Surface;
using renderer::ScriptableRenderer;
namespace rt_testing = platform::runtime::testing;

constexpr std::uint32_t kFirstDXVAId = 51;  // apart from the Direct3D 9Ex ids, so Find names one

// What the UI thread made and saw, for the test thread to check once it has ended.
struct UiRun {
  std::vector<Surface*> surfaces;  // each with one reference of the test's own
  std::uint32_t dx9exId = 0;
  std::uint32_t dxvaId = 0;
  bool drew = false;
  bool unloadedRaised = false;
  std::int64_t pressureWhileShown = 0;
};

class UnloadedWatch {
 public:
  void OnUnloaded(platform::runtime::Object*, const platform::wpf::RoutedEventArgs&) {
    raised = true;
  }
  platform::wpf::RoutedEventHandler handler =
      platform::wpf::RoutedEventHandler::Bind<&UnloadedWatch::OnUnloaded>(this);
  bool raised = false;
};

// One UI thread: a window with a host of each kind, fed and drawn; then its dispatcher shuts down
// and the window closes, as an application's last window does at exit; everything is dropped.
void RunUiThread(ScriptableRenderer& dx9exRenderer, ScriptableRenderer& dxvaRenderer, UiRun& run) {
  auto& dispatcher = platform::wpf::Dispatcher::CurrentDispatcher();
  auto window = New<platform::wpf::Window>();
  window->SetWidth(700);
  window->SetHeight(200);
  auto canvas = New<platform::wpf::Canvas>();
  window->SetContent(canvas);
  window->Show();
  std::vector<Ref<DX9VideoControl>> hosts;
  for (std::int32_t mode : {DX9VideoControl::kDX9Mode, DX9VideoControl::kDXVAHDMode}) {
    DX9VideoControl::SetMode(mode);
    auto host = New<DX9VideoControl>();
    host->SetWidth(320);
    host->SetHeight(180);
    platform::wpf::Canvas::SetLeft(host.get(), hosts.empty() ? 0.0 : 340.0);
    canvas->Children().Add(host);
    dispatcher.ProcessQueue();  // the host's Loaded: its presenter
    hosts.push_back(host);
  }
  dispatcher.ProcessQueue();  // the presenters' Loaded
  run.dx9exId = static_cast<std::uint32_t>(hosts[0]->Handle());
  run.dxvaId = static_cast<std::uint32_t>(hosts[1]->Handle());
  auto* dx9exRecord = renderer::Registrations::Find(run.dx9exId);
  auto* dxvaRecord = renderer::Registrations::Find(run.dxvaId);
  if (dx9exRecord == nullptr || dxvaRecord == nullptr)
    return;
  UnloadedWatch watch;
  for (const auto& host : hosts)
    host->Children()[0]->Unloaded.Add(watch.handler);

  renderer::CallRegisterRenderParamsChanged(dx9exRecord, &dx9exRenderer);
  renderer::CallRegisterRenderParamsChanged(dxvaRecord, &dxvaRenderer);
  auto frame = [&] {
    dispatcher.ProcessQueue();
    window->UpdateLayout();
    platform::wpf::FrameClock::Tick();
  };
  frame();
  // The Direct3D 9Ex presenter borrows its renderer's target; each DXVA-HD delivery hands over
  // a reference. One DXVA-HD surface ends attached, the next pending.
  Surface* target = Surface::Create(32, 18);
  run.surfaces.push_back(target);
  renderer::CallVideoSurfaceUpdated(dx9exRecord, target, 32, 18);
  renderer::CallVideoFrameReady(dx9exRecord);
  for (int i = 0; i < 3; ++i) {
    Surface* s = Surface::Create(32, 18);
    run.surfaces.push_back(s);
    s->AddRef();
    renderer::CallVideoSurfaceUpdated(dxvaRecord, s, 32, 18);
    if (i < 2)
      frame();
  }
  platform::wpf::CompositionThread::WaitForComposition();
  run.drew = dx9exRenderer.CallCount(ScriptableRenderer::Op::kRenderFrame) > 0 &&
             dxvaRenderer.CallCount(ScriptableRenderer::Op::kRenderFrame) > 0;
  run.pressureWhileShown = rt_testing::MemoryPressureTotal();

  dispatcher.InvokeShutdown();
  window->Close();
  EXPECT_EQ(dispatcher.ProcessQueue(), 0u);
  run.unloadedRaised = watch.raised;
  for (const auto& host : hosts)
    host->Children()[0]->Unloaded.Remove(watch.handler);
}

TEST_F(HostTest, WindowClosedAfterShutDownGivesBackEverySurfaceAndAllPressureByCleanUp) {
  ORVEX::UI::WPF::DXVAVideoControlTestAccess::SetNextId(kFirstDXVAId);
  platform::wpf::CompositionThread::WaitForComposition();
  const std::int64_t pressureBefore = rt_testing::MemoryPressureTotal();
  const std::size_t surfacesBefore = ObjectLedger::Instance().LiveCount("IDirect3DSurface9");
  // The renderers outlive the presenters, whose clean-up detaches them.
  ScriptableRenderer dx9exRenderer;
  ScriptableRenderer dxvaRenderer;
  UiRun run;
  std::thread([&] { RunUiThread(dx9exRenderer, dxvaRenderer, run); }).join();
  ASSERT_NE(run.dxvaId, 0u);
  EXPECT_TRUE(run.drew);
  EXPECT_GT(run.pressureWhileShown, pressureBefore);
  EXPECT_FALSE(run.unloadedRaised);
  EXPECT_EQ(dxvaRenderer.CallCount(ScriptableRenderer::Op::kSetWindow), 0u)
      << "never unloaded, never detached";

  // Nothing holds the presenters now: the collector finalises them (their clean-up), then
  // reclaims them with their images and accounting objects.
  for (int i = 0; i < 3; ++i) {
    platform::runtime::GC::Collect();
    platform::runtime::GC::WaitForPendingFinalizers();
  }
  EXPECT_EQ(renderer::Registrations::Find(run.dx9exId), nullptr);
  EXPECT_EQ(renderer::Registrations::Find(run.dxvaId), nullptr);
  for (ScriptableRenderer* r : {&dx9exRenderer, &dxvaRenderer}) {
    const auto detached = r->Calls(ScriptableRenderer::Op::kSetWindow);
    ASSERT_FALSE(detached.empty());
    EXPECT_EQ(detached.back().window, 0);
  }
  EXPECT_EQ(rt_testing::MemoryPressureTotal(), pressureBefore);
  // Only the test's own reference is left on each surface, as the ledger counts them.
  for (Surface* s : run.surfaces) {
    s->AddRef();
    EXPECT_EQ(s->Release(), 1u);
    s->Release();
  }
  EXPECT_EQ(ObjectLedger::Instance().LiveCount("IDirect3DSurface9"), surfacesBefore);
  EXPECT_EQ(ObjectLedger::Instance().ViolationCount(), 0u);
}

}  // namespace
}  // namespace host_test::scripted
