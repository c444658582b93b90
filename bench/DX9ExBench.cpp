// The Direct3D 9Ex presenter's hot paths, each paired in one loop with the same platform work
// without the presenter and with its baseline in the same entry point (Arms.h); the summary
// printed after the run takes the per-round differences.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "bench/AllocationCounter.h"
#include "bench/Arms.h"
#include "bench/Baselines.h"
#include "bench/CallbackRecords.h"
#include "bench/PlatformFrameWork.h"
#include "bench/Samples.h"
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

namespace ORVEX::UI::WPF {
// The benchmarks' view of the presenter: its frame handler, to take it off the frame clock while
// another arm's frame runs, and its image, which the other arms draw into.
struct DX9ExVideoControlTestAccess {
  static platform::wpf::EventHandler RenderingHandler(const DX9ExVideoControl& p) {
    return p._renderingEventHandler;
  }
  static platform::wpf::D3DImage* Image(const DX9ExVideoControl& p) { return p._d3DImage.get(); }
};
}  // namespace ORVEX::UI::WPF

namespace {

// Rounds of the frame benchmarks at 1080p, where the untimed wait for each arm's copy dominates
// the run time, and at 320 x 180.
constexpr int kRoundsAt1080p = 200;
constexpr int kRoundsAt320x180 = 1000;
// Rounds of the callback and idle-frame benchmarks, and the calls (or frames) each arm makes in
// a round.
constexpr int kRounds = 2000;
constexpr int kCalls = 256;

using orvex::bench::ArmOrder;
using orvex::bench::NanosecondsPerCall;
using orvex::bench::RoundFigures;
using ORVEX::UI::WPF::DX9ExVideoControl;
using ORVEX::UI::WPF::DX9ExVideoControlTestAccess;
using platform::d3d9::Surface;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::EventHandler;

std::string SizeKey(const benchmark::State& state) {
  return std::to_string(state.range(0)) + "x" + std::to_string(state.range(1));
}

// A shown window with a canvas holding one presenter whose renderer has taken the window, and
// the cycle of surfaces; surface 0 is attached. Recording off everywhere, so that nothing but
// the presenter's own work is measured.
class Scene {
 public:
  explicit Scene(std::uint32_t width = 320, std::uint32_t height = 180)
      : width_(width), height_(height), surfaces_(width, height) {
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
    Deliver(surfaces_.At(0));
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
    platform::runtime::testing::ClearMemoryPressureCalls();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  void Deliver(Surface* s) {
    renderer::CallVideoSurfaceUpdated(record_, s, static_cast<std::int32_t>(width_),
                                      static_cast<std::int32_t>(height_));
  }
  void DeliverFrameNotice() { renderer::CallVideoFrameReady(record_); }
  static void Frame() { platform::wpf::FrameClock::Tick(); }
  std::size_t RenderCalls() const {
    return renderer_.CallCount(renderer::ScriptableRenderer::Op::kRenderFrame);
  }
  EventHandler PresenterHandler() const {
    return DX9ExVideoControlTestAccess::RenderingHandler(*presenter_);
  }
  platform::wpf::D3DImage& Image() const {
    return *DX9ExVideoControlTestAccess::Image(*presenter_);
  }
  renderer::ScriptableRenderer& Renderer() { return renderer_; }
  ORVEX::WindowsVideoControl::WindowsVideoControlDetails* Record() const { return record_; }
  orvex::bench::SurfaceCycle& Surfaces() { return surfaces_; }
  std::int32_t Width() const { return static_cast<std::int32_t>(width_); }
  std::int32_t Height() const { return static_cast<std::int32_t>(height_); }

 private:
  const std::uint32_t width_;
  const std::uint32_t height_;
  orvex::bench::SurfaceCycle surfaces_;
  renderer::ScriptableRenderer renderer_;
  Ref<platform::wpf::Window> window_;
  Ref<platform::wpf::Canvas> canvas_;
  Ref<DX9ExVideoControl> presenter_;
  ORVEX::WindowsVideoControl::WindowsVideoControlDetails* record_ = nullptr;
};

// A frame without news; it must allocate nothing (counted over the presenter's frames). Arms:
// the presenter's handler alone on the clock, an empty handler alone, the baseline's loads in a
// handler alone.
void BM_DX9ExIdleFrame(benchmark::State& state) {
  Scene scene;
  const std::size_t before = scene.RenderCalls();
  Ref<orvex::bench::EmptyFrameHandler> empty = New<orvex::bench::EmptyFrameHandler>();
  Ref<orvex::bench::BaselineFrameLoads> loads = New<orvex::bench::BaselineFrameLoads>();
  const EventHandler handlers[3] = {
      scene.PresenterHandler(),
      EventHandler::Bind<&orvex::bench::EmptyFrameHandler::onRendering>(empty.get()),
      EventHandler::Bind<&orvex::bench::BaselineFrameLoads::onRendering>(loads.get())};
  std::uint64_t allocations = 0;
  {
    orvex::bench::FrameArms arms(handlers[0], nullptr);
    RoundFigures figures(state, "DX9Ex idle frame");
    std::int64_t round = 0;
    for (auto _ : state) {
      double ns[3] = {};
      for (int arm : ArmOrder<3>(round++)) {
        arms.Use(handlers[arm], false);
        const std::uint64_t allocationsBefore = orvex::bench::AllocationCount();
        ns[arm] = NanosecondsPerCall(kCalls, Scene::Frame);
        if (arm == 0)
          allocations += orvex::bench::AllocationCount() - allocationsBefore;
      }
      state.SetIterationTime(ns[0] * 1e-9);
      figures.Add("ours", ns[0] - ns[1]);
      figures.Add("base", ns[2] - ns[1]);
    }
  }
  state.counters["allocs"] = static_cast<double>(allocations);
  orvex::bench::AddSamples("DX9Ex idle frame#allocs", {static_cast<double>(allocations)});
  if (scene.RenderCalls() != before)
    state.SkipWithError("a frame without news rendered");
}
BENCHMARK(BM_DX9ExIdleFrame)->UseManualTime()->Iterations(kRounds);

// A callback through the presenter's entry point, through an empty one of the same signature and
// through one that does the baseline's work; `call(record)` makes one call.
template <class Call>
void PairCallback(benchmark::State& state, const char* key,
                  ORVEX::WindowsVideoControl::WindowsVideoControlDetails* presenter, Call&& call) {
  orvex::bench::EmptyCallbacks empty;
  orvex::bench::CallbackRecords<orvex::bench::EmptyCallbacks> emptyRecords(empty);
  orvex::bench::BaselineCallbacks baseline;
  orvex::bench::CallbackRecords<orvex::bench::BaselineCallbacks> baselineRecords(baseline);
  ORVEX::WindowsVideoControl::WindowsVideoControlDetails* const records[3] = {
      presenter, emptyRecords.Signed(), baselineRecords.Signed()};
  RoundFigures figures(state, key);
  std::int64_t round = 0;
  for (auto _ : state) {
    double ns[3] = {};
    for (int arm : ArmOrder<3>(round++))
      ns[arm] = NanosecondsPerCall(kCalls, [&] { call(records[arm]); });
    state.SetIterationTime(ns[0] * 1e-9);
    figures.Add("ours", ns[0] - ns[1]);
    figures.Add("base", ns[2] - ns[1]);
  }
}

void BM_DX9ExSurfaceCallback(benchmark::State& state) {
  Scene scene;
  Surface* const surfaces[2] = {scene.Surfaces().At(1), scene.Surfaces().At(2)};
  int next = 0;
  // A new pointer each call: the presenter makes its full set of stores.
  PairCallback(state, "DX9Ex surface callback", scene.Record(), [&](auto* record) {
    renderer::CallVideoSurfaceUpdated(record, surfaces[next], scene.Width(), scene.Height());
    next ^= 1;
  });
}
BENCHMARK(BM_DX9ExSurfaceCallback)->UseManualTime()->Iterations(kRounds);

void BM_DX9ExFrameCallback(benchmark::State& state) {
  Scene scene;
  PairCallback(state, "DX9Ex frame callback", scene.Record(),
               [](auto* record) { renderer::CallVideoFrameReady(record); });
}
BENCHMARK(BM_DX9ExFrameCallback)->UseManualTime()->Iterations(kRounds);

// A drawn frame, in three arms on the same image, surfaces and renderer: the presenter's (its
// news through its entry point, then the frame); the same platform work without the presenter
// (the news through an empty entry point, then a frame whose handler makes the platform's calls
// of the presenter's frame); and the calls that are not the presenter's own (the empty entry
// point and a frame whose handler only calls renderFrame). Ours = presenter - platform work;
// ours with the platform calls it makes = presenter - not ours.
void PairDrawnFrame(benchmark::State& state, bool newSurface) {
  Scene scene(static_cast<std::uint32_t>(state.range(0)),
              static_cast<std::uint32_t>(state.range(1)));
  orvex::bench::EmptyCallbacks empty;
  orvex::bench::CallbackRecords<orvex::bench::EmptyCallbacks> emptyRecords(empty);
  orvex::bench::PlatformFrameWork::Steps steps;
  steps.newSurface = newSurface;
  Ref<orvex::bench::PlatformFrameWork> platformWork = New<orvex::bench::PlatformFrameWork>(
      scene.Renderer(), scene.Image(), scene.Surfaces(), steps);
  steps.image = false;
  Ref<orvex::bench::PlatformFrameWork> notOurs = New<orvex::bench::PlatformFrameWork>(
      scene.Renderer(), scene.Image(), scene.Surfaces(), steps);
  const EventHandler handlers[3] = {
      scene.PresenterHandler(),
      EventHandler::Bind<&orvex::bench::PlatformFrameWork::onRendering>(platformWork.get()),
      EventHandler::Bind<&orvex::bench::PlatformFrameWork::onRendering>(notOurs.get())};
  const std::size_t rendersBefore = scene.RenderCalls();
  std::int64_t presenterFrames = 0;
  {
    orvex::bench::FrameArms arms(handlers[0], &scene.Image());
    RoundFigures figures(state, std::string(newSurface ? "DX9Ex drawn frame, new surface"
                                                       : "DX9Ex drawn frame, same surface") +
                                    "|" + SizeKey(state));
    std::int64_t round = 0;
    for (auto _ : state) {
      double ns[3] = {};
      for (int arm : ArmOrder<3>(round++)) {
        ns[arm] = arms.TimeFrame(handlers[arm], [&] {
          if (arm == 0) {
            if (newSurface)
              scene.Deliver(scene.Surfaces().Next());
            else
              scene.DeliverFrameNotice();
          } else if (newSurface) {
            // The arm without the image attaches nothing, so it takes no surface of the cycle.
            renderer::CallVideoSurfaceUpdated(emptyRecords.Signed(), scene.Surfaces().Peek(),
                                              scene.Width(), scene.Height());
          } else {
            renderer::CallVideoFrameReady(emptyRecords.Signed());
          }
          Scene::Frame();
        });
      }
      ++presenterFrames;
      state.SetIterationTime(ns[0] * 1e-9);
      figures.Add("ours", ns[0] - ns[1]);
      figures.Add("withcalls", ns[0] - ns[2]);
    }
  }
  // Each round renders three times: once in each arm.
  if (scene.RenderCalls() - rendersBefore != static_cast<std::size_t>(presenterFrames) * 3)
    state.SkipWithError("a presenter frame did not render");
}

void BM_DX9ExDrawnFrameSameSurface(benchmark::State& state) {
  PairDrawnFrame(state, false);
}
void BM_DX9ExDrawnFrameNewSurface(benchmark::State& state) {
  PairDrawnFrame(state, true);
}
BENCHMARK(BM_DX9ExDrawnFrameSameSurface)
    ->ArgNames({"w", "h"})
    ->Args({320, 180})
    ->UseManualTime()
    ->Iterations(kRoundsAt320x180);
BENCHMARK(BM_DX9ExDrawnFrameSameSurface)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Iterations(kRoundsAt1080p);
BENCHMARK(BM_DX9ExDrawnFrameNewSurface)
    ->ArgNames({"w", "h"})
    ->Args({320, 180})
    ->UseManualTime()
    ->Iterations(kRoundsAt320x180);
BENCHMARK(BM_DX9ExDrawnFrameNewSurface)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Iterations(kRoundsAt1080p);

}  // namespace
