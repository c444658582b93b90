#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/d3d9/standin/Surface.h"
#include "platform/runtime/GCTesting.h"
#include "renderer/RecordCalls.h"
#include "renderer/ScriptableRenderer.h"
#include "tests/host/standin/ScriptedHostFixture.h"

namespace host_test::scripted {
namespace {

using ORVEX::WindowsVideoControl::kDX9ExControlType;
using ORVEX::WindowsVideoControl::LoadField;
using ORVEX::WindowsVideoControl::WindowsVideoControlDetails;
using platform::d3d9::ObjectLedger;
using platform::d3d9::Surface;
namespace rt_testing = platform::runtime::testing;

// Plays the renderer library towards one registered record on a thread of its own: announces
// its interface, then, for a Direct3D 9Ex record, delivers its one render target and a frame
// notice per millisecond; for a DXVA-HD record it hands over a new surface of the requested size
// from inside each renderFrame, as the renderer does, with the reference that becomes the
// presenter's. It keeps a reference of its own to every surface and gives them all back at the
// end, so that the ledger balances only if the presenters and images gave back theirs.
class StreamRenderer {
 public:
  explicit StreamRenderer(WindowsVideoControlDetails* record) : record_(record) {
    isDX9Ex_ = LoadField(record->type) == kDX9ExControlType;
    if (!isDX9Ex_) {
      interface_.OnRenderFrame([this](std::uint32_t width, std::uint32_t height) {
        Surface* next = MakeSurface(width == 0 ? 1 : width, height == 0 ? 1 : height);
        renderer::CallVideoSurfaceUpdated(record_, static_cast<IDirect3DSurface9*>(next),
                                          static_cast<std::int32_t>(width),
                                          static_cast<std::int32_t>(height));
      });
    }
    thread_ = std::thread([this] { Run(); });
  }

  void Stop() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
  }

  ~StreamRenderer() {
    Stop();
    std::lock_guard lock(mutex_);
    for (Surface* s : owned_)
      s->Release();
  }

  std::size_t RenderCalls() const {
    return interface_.CallCount(renderer::ScriptableRenderer::Op::kRenderFrame);
  }
  std::size_t ErrorLines() const {
    return interface_.LogLines(2).size() + interface_.LogLines(4).size();
  }

 private:
  // One reference for this renderer, and one more that goes to the presenter with a DXVA-HD
  // delivery.
  Surface* MakeSurface(std::uint32_t width, std::uint32_t height) {
    Surface* s = Surface::Create(width, height);
    s->Fill(0xFF204080u);
    if (!isDX9Ex_)
      s->AddRef();
    std::lock_guard lock(mutex_);
    owned_.push_back(s);
    return s;
  }

  void Run() {
    renderer::CallRegisterRenderParamsChanged(record_, &interface_);
    if (!isDX9Ex_)
      return;
    Surface* target = MakeSurface(320, 180);
    renderer::CallVideoSurfaceUpdated(record_, static_cast<IDirect3DSurface9*>(target), 320, 180);
    while (!stop_) {
      renderer::CallVideoFrameReady(record_);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  WindowsVideoControlDetails* record_;
  bool isDX9Ex_ = false;
  renderer::ScriptableRenderer interface_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Surface*> owned_;
  std::thread thread_;
};

TEST_F(HostTest, HostsInBothModesShowVideoAndLeaveNothingBehind) {
  ObjectLedger::Instance().SetRecording(false);
  const std::int64_t pressureBefore = rt_testing::MemoryPressureTotal();
  rt_testing::ClearMemoryPressureCalls();

  std::vector<Ref<DX9VideoControl>> hosts;
  for (std::int32_t mode : {DX9VideoControl::kDX9Mode, DX9VideoControl::kDXVAHDMode}) {
    DX9VideoControl::SetMode(mode);
    for (int i = 0; i < 2; ++i) {
      auto host = AddHost(320, 180);
      platform::wpf::Canvas::SetLeft(host.get(), 330.0 * i);
      platform::wpf::Canvas::SetTop(host.get(), mode == DX9VideoControl::kDX9Mode ? 0 : 200);
      hosts.push_back(host);
    }
  }
  ASSERT_EQ(renderer::Registrations::ActiveCount(), 4u);

  std::vector<std::unique_ptr<StreamRenderer>> renderers;
  for (const auto& registration : renderer::Registrations::Active())
    renderers.push_back(std::make_unique<StreamRenderer>(registration.record));

  auto& dispatcher = platform::wpf::Dispatcher::CurrentDispatcher();
  for (int frame = 0; frame < 120; ++frame) {
    dispatcher.ProcessQueue();
    window->UpdateLayout();
    platform::wpf::FrameClock::Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  platform::wpf::CompositionThread::WaitForComposition();  // the last frame's copies

  for (const auto& r : renderers) {
    EXPECT_GT(r->RenderCalls(), 0u);
    EXPECT_EQ(r->ErrorLines(), 0u);
  }
  for (const auto& host : hosts) {
    ASSERT_EQ(host->Children().Count(), 1u);
    // Every presenter attached a surface and presented it.
    platform::wpf::D3DImage* image = nullptr;
    if (auto* p = DX9VideoControlTestAccess::DX9ExPresenter(*host)) {
      auto* viewbox = static_cast<platform::wpf::Viewbox*>(p);
      image = static_cast<platform::wpf::D3DImage*>(
          static_cast<platform::wpf::Image*>(viewbox->Child())->Source());
    } else {
      image = static_cast<platform::wpf::D3DImage*>(
          DX9VideoControlTestAccess::DXVAPresenter(*host)->Source());
    }
    ASSERT_NE(image, nullptr);
    EXPECT_GT(image->GetStats().presents, 0u);
    EXPECT_NE(image->BackBuffer(), 0);
  }

  // The hosts leave the window; the renderers stop; the application drops the hosts.
  canvas->Children().Clear();
  for (auto& r : renderers)
    r->Stop();
  hosts.clear();
  dispatcher.ProcessQueue();

  platform::runtime::GC::Collect();
  platform::runtime::GC::WaitForPendingFinalizers();
  EXPECT_EQ(renderer::Registrations::ActiveCount(), 0u);

  // Reclaiming the presenters lets their images give back their back buffers.
  platform::runtime::GC::Collect();
  platform::runtime::GC::WaitForPendingFinalizers();
  renderers.clear();
  EXPECT_EQ(ObjectLedger::Instance().LiveCount("IDirect3DSurface9"), 0u);
  EXPECT_EQ(ObjectLedger::Instance().ViolationCount(), 0u);

  // Every report was withdrawn by its accounting object's finaliser.
  std::int64_t added = 0, removed = 0;
  for (const auto& call : rt_testing::MemoryPressureCalls())
    (call.kind == rt_testing::MemoryPressureCall::Kind::kAdd ? added : removed) += call.bytes;
  EXPECT_GT(added, 0);
  EXPECT_EQ(rt_testing::MemoryPressureTotal() - pressureBefore, added - removed);
  EXPECT_EQ(added, removed);
}

}  // namespace
}  // namespace host_test::scripted
