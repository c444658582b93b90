// The DXVA-HD presenter's hot paths. Their baselines are in Baselines.cpp and the platform's share
// of each (the image's lock span, the entry points, the renderer) in PlatformShares.cpp; the
// summary printed after the run compares them.
//
// Each benchmark builds its own scene and unloads it at the end, so that no DXVA-HD presenter
// stays on the frame clock while other benchmarks of this executable run. Run with
// --benchmark_filter=DXVA for figures that no other presenter on the clock disturbs.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/FrameTiming.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Window.h"
#include "presenters/DXVAVideoControl.h"
#include "renderer/RecordCalls.h"
#include "renderer/Registrations.h"
#include "renderer/ScriptableRenderer.h"

namespace {

// Frames measured at 1080p, where the untimed wait for each copy dominates the run time.
constexpr int kFramesAt1080p = 200;
// Frames measured at 320 x 180: a fixed count too, since a frame's own time is short against its
// untimed wait, from which a minimum time would make too many.
constexpr int kFramesAt320x180 = 5000;

using ORVEX::UI::WPF::DXVAVideoControl;
using platform::d3d9::Surface;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::D3DImage;

std::intptr_t Address(Surface* s) {
  return reinterpret_cast<std::intptr_t>(s);
}

// A shown window with a canvas holding one presenter, a renderer that only counts and two
// surfaces; the first is attached. Recording is off everywhere, so that only the presenter's own
// work is measured.
class Scene {
 public:
  explicit Scene(std::uint32_t width = 320, std::uint32_t height = 180)
      : width_(width), height_(height) {
    platform::d3d9::ObjectLedger::Instance().SetRecording(false);
    renderer_.SetRecording(false);
    window_ = New<platform::wpf::Window>();
    window_->SetWidth(width_);
    window_->SetHeight(height_);
    canvas_ = New<platform::wpf::Canvas>();
    window_->SetContent(canvas_);
    window_->Show();
    presenter_ = New<DXVAVideoControl>();
    canvas_->Children().Add(presenter_);
    window_->UpdateLayout();
    record_ = renderer::Registrations::Find(static_cast<std::uint32_t>(presenter_->Handle()));
    AnnounceRenderer();
    for (Surface*& s : surfaces_)
      s = Surface::Create(width_, height_);
    // The creation references stay with the renderer, which hands a new one with each delivery
    // of a surface that is neither pending nor attached.
    DeliverNewReference(0);
    Frame();
    Frame();
    platform::wpf::CompositionThread::WaitForComposition();  // measured frames start settled
  }
  ~Scene() {
    platform::wpf::CompositionThread::WaitForComposition();
    canvas_->Children().Remove(presenter_.get());
    presenter_->Dispose();
    window_->Close();
    platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  }

  void AnnounceRenderer() { renderer::CallRegisterRenderParamsChanged(record_, &renderer_); }
  void DeliverSurface(int i) {
    renderer::CallVideoSurfaceUpdated(record_, surfaces_[i], static_cast<std::int32_t>(width_),
                                      static_cast<std::int32_t>(height_));
  }
  // A delivery of a surface that is neither pending nor attached brings a reference of its own.
  void DeliverNewReference(int i) {
    surfaces_[i]->AddRef();
    DeliverSurface(i);
  }
  static void Frame() { platform::wpf::FrameClock::Tick(); }
  std::size_t RenderCalls() const {
    return renderer_.CallCount(renderer::ScriptableRenderer::Op::kRenderFrame);
  }
  D3DImage* Image() const { return static_cast<D3DImage*>(presenter_->Source()); }
  Surface* SurfaceAt(int i) const { return surfaces_[i]; }

 private:
  const std::uint32_t width_;
  const std::uint32_t height_;
  renderer::ScriptableRenderer renderer_;
  Ref<platform::wpf::Window> window_;
  Ref<platform::wpf::Canvas> canvas_;
  Ref<DXVAVideoControl> presenter_;
  ORVEX::WindowsVideoControl::WindowsVideoControlDetails* record_ = nullptr;
  Surface* surfaces_[2] = {};  // kept for the process: the image may still show one
};

void BM_DXVAFrameSameSurface(benchmark::State& state) {
  Scene scene(static_cast<std::uint32_t>(state.range(0)),
              static_cast<std::uint32_t>(state.range(1)));
  orvex::bench::FrameTiming timing(state);
  const std::uint64_t dirtyBefore = scene.Image()->GetStats().dirtyRects;
  std::int64_t frames = 0;
  for (auto _ : state) {
    timing.Time([] { Scene::Frame(); });
    ++frames;
  }
  if (scene.Image()->GetStats().dirtyRects - dirtyBefore != static_cast<std::uint64_t>(frames))
    state.SkipWithError("a frame did not mark the image dirty");
}
BENCHMARK(BM_DXVAFrameSameSurface)
    ->ArgNames({"w", "h"})
    ->Args({320, 180})
    ->UseManualTime()
    ->Iterations(kFramesAt320x180);
// A fixed count: each iteration also waits, untimed, for a 1080p copy.
BENCHMARK(BM_DXVAFrameSameSurface)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Iterations(kFramesAt1080p);

void BM_DXVAFrameNewSurface(benchmark::State& state) {
  Scene scene(static_cast<std::uint32_t>(state.range(0)),
              static_cast<std::uint32_t>(state.range(1)));
  orvex::bench::FrameTiming timing(state);
  int next = 1;
  for (auto _ : state) {
    timing.Time([&] {
      scene.DeliverNewReference(next);
      Scene::Frame();
    });
    next = 1 - next;
  }
  if (scene.Image()->BackBuffer() != Address(scene.SurfaceAt(1 - next)))
    state.SkipWithError("the newest surface was not attached");
}
BENCHMARK(BM_DXVAFrameNewSurface)
    ->ArgNames({"w", "h"})
    ->Args({320, 180})
    ->UseManualTime()
    ->Iterations(kFramesAt320x180);
// A fixed count: each iteration also waits, untimed, for a 1080p copy.
BENCHMARK(BM_DXVAFrameNewSurface)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Iterations(kFramesAt1080p);

void BM_DXVARegisterRenderParamsChanged(benchmark::State& state) {
  Scene scene;
  for (auto _ : state)
    scene.AnnounceRenderer();
}
BENCHMARK(BM_DXVARegisterRenderParamsChanged);

void BM_DXVAVideoSurfaceUpdated(benchmark::State& state) {
  Scene scene;
  for (auto _ : state)
    scene.DeliverSurface(0);  // the attached surface: ownership stays as it is
}
BENCHMARK(BM_DXVAVideoSurfaceUpdated);

}  // namespace
