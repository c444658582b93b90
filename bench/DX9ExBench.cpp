// The Direct3D 9Ex presenter's hot paths, each beside a baseline measured in the same run: the
// idle frame beside the seq_cst loads it makes, the callbacks beside the atomic stores they make.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "platform/d3d9/ObjectLedger.h"
#include "platform/d3d9/Surface.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/GCTesting.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Window.h"
#include "presenters/DX9ExVideoControl.h"
#include "renderer/RecordCalls.h"
#include "renderer/Registrations.h"
#include "renderer/ScriptableRenderer.h"

namespace {

using ORVEX::UI::WPF::DX9ExVideoControl;
using platform::d3d9::Surface;
using platform::runtime::New;
using platform::runtime::Ref;

constexpr std::uint32_t kSurfaceWidth = 320;
constexpr std::uint32_t kSurfaceHeight = 180;

// A shown window with a canvas holding one presenter whose renderer has taken the window;
// recording off everywhere so that nothing but the presenter's own work is measured.
class Scene {
 public:
  Scene() {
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
    surfaces_[0] = Surface::Create(kSurfaceWidth, kSurfaceHeight);
    surfaces_[1] = Surface::Create(kSurfaceWidth, kSurfaceHeight);
    DeliverSurface(0);
    platform::wpf::FrameClock::Tick();
  }
  // Leaves the frame clock, so that later benchmarks in the process measure only their own scene.
  ~Scene() {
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
    renderer::CallVideoSurfaceUpdated(record_, surfaces_[i], kSurfaceWidth, kSurfaceHeight);
  }
  void DeliverFrameNotice() { renderer::CallVideoFrameReady(record_); }
  static void Frame() { platform::wpf::FrameClock::Tick(); }
  std::size_t RenderCalls() const {
    return renderer_.CallCount(renderer::ScriptableRenderer::Op::kRenderFrame);
  }

 private:
  renderer::ScriptableRenderer renderer_;
  Ref<platform::wpf::Window> window_;
  Ref<platform::wpf::Canvas> canvas_;
  Ref<DX9ExVideoControl> presenter_;
  ORVEX::WindowsVideoControl::WindowsVideoControlDetails* record_ = nullptr;
  Surface* surfaces_[2] = {};
};

void BM_DX9ExIdleFrame(benchmark::State& state) {
  Scene scene;
  const std::size_t before = scene.RenderCalls();
  for (auto _ : state)
    Scene::Frame();
  if (scene.RenderCalls() != before)
    state.SkipWithError("a frame without news rendered");
}
BENCHMARK(BM_DX9ExIdleFrame);

// Baseline atomics at namespace scope, so that the compiler cannot drop their loads and stores.
std::atomic<bool> gFlagA{false};
std::atomic<bool> gFlagB{false};
std::atomic<bool> gFlagC{false};
std::atomic<std::int32_t> gWidth{0};
std::atomic<std::int32_t> gHeight{0};
std::atomic<std::intptr_t> gSurface{0};

// The idle frame's own loads: the clean-up flag and the two news flags.
void BM_Baseline3SeqCstLoads(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(gFlagA.load());
    benchmark::DoNotOptimize(gFlagB.load());
    benchmark::DoNotOptimize(gFlagC.load());
  }
}
BENCHMARK(BM_Baseline3SeqCstLoads);

void BM_DX9ExDrawnFrameSameSurface(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    scene.DeliverFrameNotice();
    Scene::Frame();
  }
}
BENCHMARK(BM_DX9ExDrawnFrameSameSurface);

void BM_DX9ExDrawnFrameNewSurface(benchmark::State& state) {
  Scene scene;
  int next = 1;
  for (auto _ : state) {
    scene.DeliverSurface(next);
    next ^= 1;
    Scene::Frame();
  }
  platform::runtime::testing::ClearMemoryPressureCalls();
}
BENCHMARK(BM_DX9ExDrawnFrameNewSurface);

void BM_DX9ExSurfaceCallback(benchmark::State& state) {
  Scene scene;
  int next = 1;
  for (auto _ : state) {
    scene.DeliverSurface(next);  // a new pointer each call: the full set of stores
    next ^= 1;
  }
}
BENCHMARK(BM_DX9ExSurfaceCallback);

// The surface callback's stores: width, height, surface, flag.
void BM_Baseline4SeqCstStores(benchmark::State& state) {
  std::int32_t n = 0;
  for (auto _ : state) {
    gWidth.store(n);
    gHeight.store(n);
    gSurface.store(n);
    gFlagA.store(true);
    ++n;
  }
}
BENCHMARK(BM_Baseline4SeqCstStores);

void BM_DX9ExFrameCallback(benchmark::State& state) {
  Scene scene;
  for (auto _ : state)
    scene.DeliverFrameNotice();
}
BENCHMARK(BM_DX9ExFrameCallback);

// The frame callback's one store.
void BM_Baseline1SeqCstStore(benchmark::State& state) {
  for (auto _ : state)
    gFlagB.store(true);
}
BENCHMARK(BM_Baseline1SeqCstStore);

}  // namespace
