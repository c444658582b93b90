// The DXVA-HD presenter's hot paths, each beside a baseline measured in the same run: the frames
// beside the image work that any presenter must do for them (the D3DImage lock span with its
// dirty rectangle, which presents a copy of the surface), the callbacks beside an uncontended
// std::recursive_timed_mutex lock/unlock pair.
//
// Each benchmark builds its own scene and unloads it at the end, so that no DXVA-HD presenter
// stays on the frame clock while other benchmarks of this executable run. Run with
// --benchmark_filter=DXVA for figures that no other presenter on the clock disturbs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>

#include "platform/d3d9/ObjectLedger.h"
#include "platform/d3d9/Surface.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Window.h"
#include "presenters/DXVAVideoControl.h"
#include "renderer/RecordCalls.h"
#include "renderer/Registrations.h"
#include "renderer/ScriptableRenderer.h"

namespace {

using ORVEX::UI::WPF::DXVAVideoControl;
using platform::d3d9::Surface;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;
using platform::wpf::Duration;
using platform::wpf::Int32Rect;
using platform::wpf::TimeSpan;

constexpr std::uint32_t kSurfaceWidth = 320;
constexpr std::uint32_t kSurfaceHeight = 180;

std::intptr_t Address(Surface* s) {
  return reinterpret_cast<std::intptr_t>(s);
}

// A shown window with a canvas holding one presenter, a renderer that only counts and two
// surfaces; the first is attached. Recording is off everywhere, so that only the presenter's own
// work is measured.
class Scene {
 public:
  Scene() {
    platform::d3d9::ObjectLedger::Instance().SetRecording(false);
    renderer_.SetRecording(false);
    window_ = New<platform::wpf::Window>();
    window_->SetWidth(kSurfaceWidth);
    window_->SetHeight(kSurfaceHeight);
    canvas_ = New<platform::wpf::Canvas>();
    window_->SetContent(canvas_);
    window_->Show();
    presenter_ = New<DXVAVideoControl>();
    canvas_->Children().Add(presenter_);
    window_->UpdateLayout();
    record_ = renderer::Registrations::Find(static_cast<std::uint32_t>(presenter_->Handle()));
    AnnounceRenderer();
    for (Surface*& s : surfaces_)
      s = Surface::Create(kSurfaceWidth, kSurfaceHeight);
    // The creation references stay with the renderer, which hands a new one with each delivery
    // of a surface that is neither pending nor attached.
    DeliverNewReference(0);
    Frame();
    Frame();
  }
  ~Scene() {
    canvas_->Children().Remove(presenter_.get());
    presenter_->Dispose();
    window_->Close();
    platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  }

  void AnnounceRenderer() { renderer::CallRegisterRenderParamsChanged(record_, &renderer_); }
  void DeliverSurface(int i) {
    renderer::CallVideoSurfaceUpdated(record_, surfaces_[i], kSurfaceWidth, kSurfaceHeight);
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
  renderer::ScriptableRenderer renderer_;
  Ref<platform::wpf::Window> window_;
  Ref<platform::wpf::Canvas> canvas_;
  Ref<DXVAVideoControl> presenter_;
  ORVEX::WindowsVideoControl::WindowsVideoControlDetails* record_ = nullptr;
  Surface* surfaces_[2] = {};  // kept for the process: the image may still show one
};

void BM_DXVAFrameSameSurface(benchmark::State& state) {
  Scene scene;
  const std::uint64_t dirtyBefore = scene.Image()->GetStats().dirtyRects;
  std::int64_t frames = 0;
  for (auto _ : state) {
    Scene::Frame();
    ++frames;
  }
  if (scene.Image()->GetStats().dirtyRects - dirtyBefore != static_cast<std::uint64_t>(frames))
    state.SkipWithError("a frame did not mark the image dirty");
}
BENCHMARK(BM_DXVAFrameSameSurface);

void BM_DXVAFrameNewSurface(benchmark::State& state) {
  Scene scene;
  int next = 1;
  for (auto _ : state) {
    scene.DeliverNewReference(next);
    Scene::Frame();
    next = 1 - next;
  }
  if (scene.Image()->BackBuffer() != Address(scene.SurfaceAt(1 - next)))
    state.SkipWithError("the newest surface was not attached");
}
BENCHMARK(BM_DXVAFrameNewSurface);

// Baseline for the frames: what the image costs for one of them, without any presenter.
void BM_BaselineImageLockSpanSameSurface(benchmark::State& state) {
  Surface* s = Surface::Create(kSurfaceWidth, kSurfaceHeight);
  Ref<D3DImage> image = New<D3DImage>(96.0, 96.0);
  const Duration timeout{TimeSpan{100}};
  image->TryLock(timeout);
  image->SetBackBuffer(D3DResourceType::IDirect3DSurface9, Address(s), true);
  image->Unlock();
  for (auto _ : state) {
    image->TryLock(timeout);
    image->AddDirtyRect(Int32Rect{0, 0, image->PixelWidth(), image->PixelHeight()});
    image->Unlock();
  }
}
BENCHMARK(BM_BaselineImageLockSpanSameSurface);

void BM_BaselineImageLockSpanNewSurface(benchmark::State& state) {
  Surface* surfaces[2] = {Surface::Create(kSurfaceWidth, kSurfaceHeight),
                          Surface::Create(kSurfaceWidth, kSurfaceHeight)};
  Ref<D3DImage> image = New<D3DImage>(96.0, 96.0);
  const Duration timeout{TimeSpan{100}};
  int next = 0;
  for (auto _ : state) {
    image->TryLock(timeout);
    image->SetBackBuffer(D3DResourceType::IDirect3DSurface9, Address(surfaces[next]), true);
    image->AddDirtyRect(Int32Rect{0, 0, image->PixelWidth(), image->PixelHeight()});
    image->Unlock();
    next = 1 - next;
  }
}
BENCHMARK(BM_BaselineImageLockSpanNewSurface);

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

// Baseline for the callbacks: an uncontended lock/unlock pair of the monitors' mutex.
void BM_BaselineRecursiveTimedMutexPair(benchmark::State& state) {
  std::recursive_timed_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
}
BENCHMARK(BM_BaselineRecursiveTimedMutexPair);

// The same pair with the callbacks' bounded wait, which reads the clock for its deadline.
void BM_BaselineRecursiveTimedMutexTryLockForPair(benchmark::State& state) {
  std::recursive_timed_mutex mutex;
  const TimeSpan timeout{16};
  for (auto _ : state) {
    if (mutex.try_lock_for(timeout)) {
      benchmark::ClobberMemory();
      mutex.unlock();
    }
  }
}
BENCHMARK(BM_BaselineRecursiveTimedMutexTryLockForPair);

}  // namespace
