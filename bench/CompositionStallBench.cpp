// How long a composition frame holds the UI thread while the render thread is stalled inside the
// image's copy (a display change, a hung driver), on each path: the Direct3D 9Ex presenter's Lock
// waits without a limit, so its frame lasts as long as the stall; the DXVA-HD presenter's TryLock
// gives up after 100 ms. Each iteration stalls the copy of the frame before it for the given
// time and times the next frame, which finds the image held. Figures are milliseconds of the
// UI thread per stalled frame. Run with --benchmark_filter=Stall.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Viewbox.h"
#include "platform/wpf/Window.h"
#include "presenters/DX9ExVideoControl.h"
#include "presenters/DXVAVideoControl.h"
#include "renderer/RecordCalls.h"
#include "renderer/Registrations.h"
#include "renderer/ScriptableRenderer.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::D3DImage;

// One presenter of either kind in a shown window, fed by a scriptable renderer that delivers
// surfaces of its own device.
template <class Presenter>
class StallScene {
 public:
  StallScene() {
    platform::d3d9::ObjectLedger::Instance().SetRecording(false);
    renderer_.SetRecording(false);
    window_ = New<platform::wpf::Window>();
    window_->SetWidth(320);
    window_->SetHeight(180);
    canvas_ = New<platform::wpf::Canvas>();
    window_->SetContent(canvas_);
    window_->Show();
    presenter_ = New<Presenter>();
    canvas_->Children().Add(presenter_);
    window_->UpdateLayout();
    record_ = renderer::Registrations::Find(static_cast<std::uint32_t>(presenter_->Handle()));
    renderer_.DeliverSurfaces(record_, kDX9Ex, 320, 180);
    Frame();
    renderer::CallRegisterRenderParamsChanged(record_, &renderer_);
    platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
    Frame();
    Frame();
    platform::wpf::CompositionThread::WaitForComposition();
  }
  ~StallScene() {
    platform::wpf::CompositionThread::WaitForComposition();
    canvas_->Children().Remove(presenter_.get());
    presenter_->Dispose();
    window_->Close();
    platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  }

  // A frame with news for either kind.
  void Frame() {
    if constexpr (kDX9Ex)
      renderer::CallVideoFrameReady(record_);
    window_->UpdateLayout();
    platform::wpf::FrameClock::Tick();
  }
  D3DImage* Image() const {
    if constexpr (kDX9Ex) {
      auto* image = static_cast<platform::wpf::Image*>(presenter_->Child());
      return static_cast<D3DImage*>(image->Source());
    } else {
      return static_cast<D3DImage*>(presenter_->Source());
    }
  }

 private:
  static constexpr bool kDX9Ex = std::is_same_v<Presenter, ORVEX::UI::WPF::DX9ExVideoControl>;
  renderer::ScriptableRenderer renderer_;
  Ref<platform::wpf::Window> window_;
  Ref<platform::wpf::Canvas> canvas_;
  Ref<Presenter> presenter_;
  ORVEX::WindowsVideoControl::WindowsVideoControlDetails* record_ = nullptr;
};

template <class Presenter>
void BM_UiThreadBlockedByStalledCopy(benchmark::State& state) {
  StallScene<Presenter> scene;
  const auto stall = std::chrono::milliseconds(state.range(0));
  double longestMs = 0;
  for (auto _ : state) {
    scene.Image()->StallNextCopy(stall);
    scene.Frame();  // marks the image; its copy stalls with the image held
    scene.Image()->WaitForStalledCopy();
    const auto start = Clock::now();
    scene.Frame();  // finds the image held
    const std::chrono::duration<double> spent = Clock::now() - start;
    state.SetIterationTime(spent.count());
    longestMs = std::max(longestMs, spent.count() * 1000);
    scene.Image()->EndStall();
    platform::wpf::CompositionThread::WaitForComposition();
  }
  state.counters["longest_ms"] = longestMs;
}
BENCHMARK_TEMPLATE(BM_UiThreadBlockedByStalledCopy, ORVEX::UI::WPF::DX9ExVideoControl)
    ->ArgName("stall_ms")
    ->Arg(50)
    ->Arg(250)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_TEMPLATE(BM_UiThreadBlockedByStalledCopy, ORVEX::UI::WPF::DXVAVideoControl)
    ->ArgName("stall_ms")
    ->Arg(50)
    ->Arg(250)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
