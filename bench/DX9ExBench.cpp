// The Direct3D 9Ex presenter's hot paths. Their baselines are in Baselines.cpp and the platform's
// share of each in PlatformShares.cpp; the summary printed after the run compares them.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "bench/AllocationCounter.h"
#include "bench/FrameTiming.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/GCTesting.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Window.h"
#include "presenters/DX9ExVideoControl.h"
#include "renderer/RecordCalls.h"
#include "renderer/Registrations.h"
#include "renderer/ScriptableRenderer.h"

namespace {

// Frames measured at 1080p, where the untimed wait for each copy dominates the run time.
constexpr int kFramesAt1080p = 200;
// Frames measured at 320 x 180: a fixed count too, since a frame's own time is short against its
// untimed wait, from which a minimum time would make too many.
constexpr int kFramesAt320x180 = 5000;

using ORVEX::UI::WPF::DX9ExVideoControl;
using platform::d3d9::Surface;
using platform::runtime::New;
using platform::runtime::Ref;

// A shown window with a canvas holding one presenter whose renderer has taken the window;
// recording off everywhere so that nothing but the presenter's own work is measured.
class Scene {
 public:
  explicit Scene(std::uint32_t width = 320, std::uint32_t height = 180)
      : width_(width), height_(height) {
    platform::d3d9::ObjectLedger::Instance().SetRecording(false);
    renderer_.SetRecording(false);
    window_ = New<platform::wpf::Window>();
    window_->SetWidth(640);
    window_->SetHeight(360);
    canvas_ = New<platform::wpf::Canvas>();
    window_->SetContent(canvas_);
    window_->Show();
    presenter_ = New<DX9ExVideoControl>();
    canvas_->Children().Add(presenter_);
    window_->UpdateLayout();
    record_ = renderer::Registrations::Find(static_cast<std::uint32_t>(presenter_->Handle()));
    platform::wpf::FrameClock::Tick();
    renderer::CallRegisterRenderParamsChanged(record_, &renderer_);
    platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
    surfaces_[0] = Surface::Create(width_, height_);
    surfaces_[1] = Surface::Create(width_, height_);
    DeliverSurface(0);
    platform::wpf::FrameClock::Tick();
    platform::wpf::CompositionThread::WaitForComposition();  // measured frames start settled
  }
  // Leaves the frame clock, so that later benchmarks in the process measure only their own scene.
  ~Scene() {
    platform::wpf::CompositionThread::WaitForComposition();
    canvas_->Children().Clear();
    presenter_->Dispose();
    presenter_ = nullptr;
    window_->Close();
    window_ = nullptr;
    canvas_ = nullptr;
    platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
    for (int i = 0; i < 2; ++i)
      platform::runtime::GC::Collect();
    // The image let go of its back buffer when it was reclaimed.
    for (Surface* s : surfaces_)
      s->Release();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  void DeliverSurface(int i) {
    renderer::CallVideoSurfaceUpdated(record_, surfaces_[i], static_cast<std::int32_t>(width_),
                                      static_cast<std::int32_t>(height_));
  }
  void DeliverFrameNotice() { renderer::CallVideoFrameReady(record_); }
  static void Frame() { platform::wpf::FrameClock::Tick(); }
  std::size_t RenderCalls() const {
    return renderer_.CallCount(renderer::ScriptableRenderer::Op::kRenderFrame);
  }

 private:
  const std::uint32_t width_;
  const std::uint32_t height_;
  renderer::ScriptableRenderer renderer_;
  Ref<platform::wpf::Window> window_;
  Ref<platform::wpf::Canvas> canvas_;
  Ref<DX9ExVideoControl> presenter_;
  ORVEX::WindowsVideoControl::WindowsVideoControlDetails* record_ = nullptr;
  Surface* surfaces_[2] = {};
};

// A frame without news; it must allocate nothing (counted over the whole loop).
void BM_DX9ExIdleFrame(benchmark::State& state) {
  Scene scene;
  const std::size_t before = scene.RenderCalls();
  const std::uint64_t allocationsBefore = orvex::bench::AllocationCount();
  for (auto _ : state)
    Scene::Frame();
  const std::uint64_t allocations = orvex::bench::AllocationCount() - allocationsBefore;
  state.counters["allocs"] = static_cast<double>(allocations);
  if (scene.RenderCalls() != before)
    state.SkipWithError("a frame without news rendered");
}
BENCHMARK(BM_DX9ExIdleFrame);

// A frame notice and the frame that draws it with the attached surface.
void BM_DX9ExDrawnFrameSameSurface(benchmark::State& state) {
  Scene scene(static_cast<std::uint32_t>(state.range(0)),
              static_cast<std::uint32_t>(state.range(1)));
  orvex::bench::FrameTiming timing(state);
  for (auto _ : state) {
    timing.Time([&] {
      scene.DeliverFrameNotice();
      Scene::Frame();
    });
  }
}
BENCHMARK(BM_DX9ExDrawnFrameSameSurface)
    ->ArgNames({"w", "h"})
    ->Args({320, 180})
    ->UseManualTime()
    ->Iterations(kFramesAt320x180);
// A fixed count: each iteration also waits, untimed, for a 1080p copy.
BENCHMARK(BM_DX9ExDrawnFrameSameSurface)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Iterations(kFramesAt1080p);

// A new surface and the frame that attaches and draws it.
void BM_DX9ExDrawnFrameNewSurface(benchmark::State& state) {
  Scene scene(static_cast<std::uint32_t>(state.range(0)),
              static_cast<std::uint32_t>(state.range(1)));
  orvex::bench::FrameTiming timing(state);
  int next = 1;
  for (auto _ : state) {
    timing.Time([&] {
      scene.DeliverSurface(next);
      next ^= 1;
      Scene::Frame();
    });
  }
  platform::runtime::testing::ClearMemoryPressureCalls();
}
BENCHMARK(BM_DX9ExDrawnFrameNewSurface)
    ->ArgNames({"w", "h"})
    ->Args({320, 180})
    ->UseManualTime()
    ->Iterations(kFramesAt320x180);
// A fixed count: each iteration also waits, untimed, for a 1080p copy.
BENCHMARK(BM_DX9ExDrawnFrameNewSurface)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Iterations(kFramesAt1080p);

void BM_DX9ExSurfaceCallback(benchmark::State& state) {
  Scene scene;
  int next = 1;
  for (auto _ : state) {
    scene.DeliverSurface(next);  // a new pointer each call: the full set of stores
    next ^= 1;
  }
}
BENCHMARK(BM_DX9ExSurfaceCallback);

void BM_DX9ExFrameCallback(benchmark::State& state) {
  Scene scene;
  for (auto _ : state)
    scene.DeliverFrameNotice();
}
BENCHMARK(BM_DX9ExFrameCallback);

}  // namespace
