// The DXVA-HD presenter's hot paths, each paired in one loop with the same platform work without
// the presenter and with its baseline in the same entry point (Arms.h); the summary printed after
// the run takes the per-round differences.
//
// Each benchmark builds its own scene and unloads it at the end, so that no DXVA-HD presenter
// stays on the frame clock while other benchmarks of this executable run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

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
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Window.h"
#include "presenters/DXVAVideoControl.h"
#include "renderer/RecordCalls.h"
#include "renderer/Registrations.h"
#include "renderer/ScriptableRenderer.h"

namespace ORVEX::UI::WPF {
// The benchmarks' view of the presenter: its frame handler, to take it off the frame clock while
// another arm's frame runs.
struct DXVAVideoControlTestAccess {
  static platform::wpf::EventHandler RenderingHandler(const DXVAVideoControl& p) {
    return p._renderingEventHandler;
  }
};
}  // namespace ORVEX::UI::WPF

namespace {

// Rounds of the frame benchmarks at 1080p, where the untimed wait for each arm's copy dominates
// the run time, and at 320 x 180.
constexpr int kRoundsAt1080p = 200;
constexpr int kRoundsAt320x180 = 1000;
// Rounds of the callback benchmarks, and the calls each arm makes in a round.
constexpr int kRounds = 2000;
constexpr int kCalls = 256;

using orvex::bench::ArmOrder;
using orvex::bench::NanosecondsPerCall;
using orvex::bench::RoundFigures;
using ORVEX::UI::WPF::DXVAVideoControl;
using ORVEX::UI::WPF::DXVAVideoControlTestAccess;
using platform::d3d9::Surface;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::D3DImage;
using platform::wpf::EventHandler;
using RecordPointer = ORVEX::WindowsVideoControl::WindowsVideoControlDetails*;

std::string SizeKey(const benchmark::State& state) {
  return std::to_string(state.range(0)) + "x" + std::to_string(state.range(1));
}

// A shown window with a canvas holding one presenter, a renderer that only counts and the cycle
// of surfaces; surface 0 is attached. Recording is off everywhere, so that only the presenter's
// own work is measured.
class Scene {
 public:
  explicit Scene(std::uint32_t width = 320, std::uint32_t height = 180)
      : width_(width), height_(height), surfaces_(width, height) {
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
    AnnounceRenderer(record_);
    // The creation references stay with the cycle; the renderer hands a new one with each
    // delivery of a surface that is neither pending nor attached.
    DeliverNewReference(surfaces_.At(0));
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
    presenter_ = nullptr;
    window_ = nullptr;
    canvas_ = nullptr;
    for (int i = 0; i < 2; ++i)
      platform::runtime::GC::Collect();
    platform::runtime::testing::ClearMemoryPressureCalls();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  void AnnounceRenderer(RecordPointer record) {
    renderer::CallRegisterRenderParamsChanged(record, &renderer_);
  }
  void Deliver(RecordPointer record, Surface* s) {
    renderer::CallVideoSurfaceUpdated(record, s, static_cast<std::int32_t>(width_),
                                      static_cast<std::int32_t>(height_));
  }
  // A delivery of a surface that is neither pending nor attached brings a reference of its own.
  void DeliverNewReference(Surface* s) {
    s->AddRef();
    Deliver(record_, s);
  }
  static void Frame() { platform::wpf::FrameClock::Tick(); }
  std::size_t RenderCalls() const {
    return renderer_.CallCount(renderer::ScriptableRenderer::Op::kRenderFrame);
  }
  D3DImage& Image() const { return *static_cast<D3DImage*>(presenter_->Source()); }
  EventHandler PresenterHandler() const {
    return DXVAVideoControlTestAccess::RenderingHandler(*presenter_);
  }
  RecordPointer Record() const { return record_; }
  renderer::ScriptableRenderer& Renderer() { return renderer_; }
  orvex::bench::SurfaceCycle& Surfaces() { return surfaces_; }
  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }

 private:
  const std::uint32_t width_;
  const std::uint32_t height_;
  orvex::bench::SurfaceCycle surfaces_;
  renderer::ScriptableRenderer renderer_;
  Ref<platform::wpf::Window> window_;
  Ref<platform::wpf::Canvas> canvas_;
  Ref<DXVAVideoControl> presenter_;
  RecordPointer record_ = nullptr;
};

// A frame, in three arms on the same image, surfaces and renderer: the presenter's; the same
// platform work without the presenter (a handler that makes the platform's calls of the
// presenter's frame, and for a new surface the renderer's reference and an empty entry point of
// the surface callback's signature before it); and the calls that are not the presenter's own
// (the renderer's reference and the empty entry point, and a handler that only calls
// renderFrame). Ours = presenter - platform work; ours with the platform calls it makes =
// presenter - not ours.
void PairFrame(benchmark::State& state, bool newSurface) {
  Scene scene(static_cast<std::uint32_t>(state.range(0)),
              static_cast<std::uint32_t>(state.range(1)));
  orvex::bench::EmptyCallbacks empty;
  orvex::bench::CallbackRecords<orvex::bench::EmptyCallbacks> emptyRecords(empty);
  orvex::bench::PlatformFrameWork::Steps steps;
  steps.renderWidth = scene.Width();
  steps.renderHeight = scene.Height();
  steps.tryLock = true;
  steps.newSurface = newSurface;
  steps.releaseReplaced = true;
  Ref<orvex::bench::PlatformFrameWork> platformWork = New<orvex::bench::PlatformFrameWork>(
      scene.Renderer(), scene.Image(), scene.Surfaces(), steps);
  steps.image = false;
  Ref<orvex::bench::PlatformFrameWork> notOurs = New<orvex::bench::PlatformFrameWork>(
      scene.Renderer(), scene.Image(), scene.Surfaces(), steps);
  const EventHandler handlers[3] = {
      scene.PresenterHandler(),
      EventHandler::Bind<&orvex::bench::PlatformFrameWork::onRendering>(platformWork.get()),
      EventHandler::Bind<&orvex::bench::PlatformFrameWork::onRendering>(notOurs.get())};
  const std::uint64_t dirtyBefore = scene.Image().GetStats().dirtyRects;
  std::int64_t rounds = 0;
  {
    orvex::bench::FrameArms arms(handlers[0], &scene.Image());
    RoundFigures figures(
        state, std::string(newSurface ? "DXVA frame, new surface" : "DXVA frame, same surface") +
                   "|" + SizeKey(state));
    for (auto _ : state) {
      double ns[3] = {};
      for (int arm : ArmOrder<3>(rounds)) {
        Surface* delivered = nullptr;
        ns[arm] = arms.TimeFrame(handlers[arm], [&] {
          if (newSurface) {
            // Only the arms that attach take a surface of the cycle.
            delivered = arm == 0 ? scene.Surfaces().Next() : scene.Surfaces().Peek();
            delivered->AddRef();
            scene.Deliver(arm == 0 ? scene.Record() : emptyRecords.Unsigned(), delivered);
          }
          Scene::Frame();
        });
        // Nothing took the reference up.
        if (arm == 2 && delivered != nullptr)
          delivered->Release();
      }
      ++rounds;
      state.SetIterationTime(ns[0] * 1e-9);
      figures.Add("ours", ns[0] - ns[1]);
      figures.Add("withcalls", ns[0] - ns[2]);
    }
  }
  // Every arm marks the image dirty: two timed, the third untimed after its frame.
  if (scene.Image().GetStats().dirtyRects - dirtyBefore != static_cast<std::uint64_t>(rounds) * 3)
    state.SkipWithError("a frame did not mark the image dirty");
}

void BM_DXVAFrameSameSurface(benchmark::State& state) {
  PairFrame(state, false);
}
void BM_DXVAFrameNewSurface(benchmark::State& state) {
  PairFrame(state, true);
}
BENCHMARK(BM_DXVAFrameSameSurface)
    ->ArgNames({"w", "h"})
    ->Args({320, 180})
    ->UseManualTime()
    ->Iterations(kRoundsAt320x180);
BENCHMARK(BM_DXVAFrameSameSurface)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Iterations(kRoundsAt1080p);
BENCHMARK(BM_DXVAFrameNewSurface)
    ->ArgNames({"w", "h"})
    ->Args({320, 180})
    ->UseManualTime()
    ->Iterations(kRoundsAt320x180);
BENCHMARK(BM_DXVAFrameNewSurface)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Iterations(kRoundsAt1080p);

// A callback through the presenter's entry point, through an empty one of the same signature and
// through one that does the baseline's work (the monitor's mutex pair).
template <class Call>
void PairCallback(benchmark::State& state, const char* key, RecordPointer presenter,
                  bool unsignedRecord, Call&& call) {
  orvex::bench::EmptyCallbacks empty;
  orvex::bench::CallbackRecords<orvex::bench::EmptyCallbacks> emptyRecords(empty);
  orvex::bench::BaselineCallbacks baseline;
  orvex::bench::CallbackRecords<orvex::bench::BaselineCallbacks> baselineRecords(baseline);
  const RecordPointer records[3] = {
      presenter, unsignedRecord ? emptyRecords.Unsigned() : emptyRecords.Signed(),
      unsignedRecord ? baselineRecords.Unsigned() : baselineRecords.Signed()};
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

void BM_DXVARegisterRenderParamsChanged(benchmark::State& state) {
  Scene scene;
  PairCallback(state, "DXVA renderer callback", scene.Record(), false,
               [&](RecordPointer record) { scene.AnnounceRenderer(record); });
}
BENCHMARK(BM_DXVARegisterRenderParamsChanged)->UseManualTime()->Iterations(kRounds);

void BM_DXVAVideoSurfaceUpdated(benchmark::State& state) {
  Scene scene;
  // The attached surface: ownership stays as it is.
  PairCallback(state, "DXVA surface callback", scene.Record(), true,
               [&](RecordPointer record) { scene.Deliver(record, scene.Surfaces().At(0)); });
}
BENCHMARK(BM_DXVAVideoSurfaceUpdated)->UseManualTime()->Iterations(kRounds);

}  // namespace
