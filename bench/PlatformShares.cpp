// What the frame clock does after its handlers, alone: it hands the images unlocked dirty to the
// render thread (under the render thread's lock, then a notification of its condition
// variable, which wakes the render thread if it has gone to sleep). Not part of any presenter
// figure (the frames end at their last handler); the summary prints it on its own.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "bench/Samples.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"

namespace {

constexpr int kFramesBackToBack = 2000;
constexpr int kFramesApart = 250;
// A 240 Hz clock's period, slept between frames: the render thread finishes its copy and blocks.
constexpr std::chrono::microseconds kPeriod{4167};
// The UI thread's own work before the hand-over, in the frames that do some.
constexpr std::chrono::microseconds kFrameWork{200};

using platform::d3d9::Surface;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;
using platform::wpf::Int32Rect;

// How a frame's hand-over finds the UI thread's own CPU.
enum class Spacing : std::int64_t {
  // Frames back to back: each right after the previous frame's copy.
  kBackToBack = 0,
  // A 240 Hz period apart: the UI thread hands over right after its own sleep, on a CPU that
  // has just woken.
  kAfterSleep = 1,
  // A period apart as well, but the UI thread is busy for a while before it hands over, as it
  // is with a frame's own work.
  kAfterWork = 2,
};
constexpr const char* kSpacingNames[] = {"back to back", "after sleep", "after work"};

void BusyFor(std::chrono::microseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
  }
}

// Arguments: width, height, the spacing.
void BM_PlatformFrameHandOver(benchmark::State& state) {
  platform::d3d9::ObjectLedger::Instance().SetRecording(false);
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const auto spacing = static_cast<Spacing>(state.range(2));
  Surface* surface = Surface::Create(width, height);
  {
    Ref<D3DImage> image = New<D3DImage>(96.0, 96.0);
    image->Lock();
    image->SetBackBuffer(D3DResourceType::IDirect3DSurface9,
                         reinterpret_cast<std::intptr_t>(surface), true);
    image->Unlock();
    platform::wpf::CompositionThread::ComposeNow();
    orvex::bench::RoundFigures figures(state, std::string("hand-over|") + std::to_string(width) +
                                                  "x" + std::to_string(height) + "|" +
                                                  kSpacingNames[state.range(2)]);
    for (auto _ : state) {
      if (spacing != Spacing::kBackToBack)
        std::this_thread::sleep_for(kPeriod);
      if (spacing == Spacing::kAfterWork)
        BusyFor(kFrameWork);
      image->Lock();
      image->AddDirtyRect(Int32Rect{0, 0, image->PixelWidth(), image->PixelHeight()});
      image->Unlock();
      const auto start = std::chrono::steady_clock::now();
      platform::wpf::CompositionThread::SubmitFrame();
      const auto end = std::chrono::steady_clock::now();
      const double ns = std::chrono::duration<double, std::nano>(end - start).count();
      state.SetIterationTime(ns * 1e-9);
      figures.Add("ns", ns);
      platform::wpf::CompositionThread::WaitForComposition();
    }
    if (image->GetStats().presents == 0)
      state.SkipWithError("nothing was presented");
  }
  platform::runtime::GC::Collect();
  surface->Release();
}
BENCHMARK(BM_PlatformFrameHandOver)
    ->ArgNames({"w", "h", "spacing"})
    ->Args({320, 180, 0})
    ->UseManualTime()
    ->Iterations(kFramesBackToBack);
BENCHMARK(BM_PlatformFrameHandOver)
    ->ArgNames({"w", "h", "spacing"})
    ->Args({1920, 1080, 0})
    ->UseManualTime()
    ->Iterations(kFramesBackToBack / 4);
BENCHMARK(BM_PlatformFrameHandOver)
    ->ArgNames({"w", "h", "spacing"})
    ->ArgsProduct({{320}, {180}, {1, 2}})
    ->UseManualTime()
    ->Iterations(kFramesApart);
BENCHMARK(BM_PlatformFrameHandOver)
    ->ArgNames({"w", "h", "spacing"})
    ->ArgsProduct({{1920}, {1080}, {1, 2}})
    ->UseManualTime()
    ->Iterations(kFramesApart);

}  // namespace
