// The platform's share of each presenter path, measured alone, so that the summary can tell what
// is ours: the frame clock raising Rendering into an empty handler, a native entry point calling
// an empty method of the callback's signature, the D3DImage lock span as a presenter makes it,
// and the renderer's and the collector's calls that a drawn frame makes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/FrameTiming.h"
#include "bridge/WindowsVideoControlDetails.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/NativeEntryPoint.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"
#include "renderer/RecordCalls.h"
#include "renderer/ScriptableRenderer.h"

namespace {

// Frames measured at 1080p, where the untimed wait for each copy dominates the run time.
constexpr int kFramesAt1080p = 200;
// Frames measured at 320 x 180: a fixed count too, since a frame's own time is short against its
// untimed wait, from which a minimum time would make too many.
constexpr int kFramesAt320x180 = 5000;

using ORVEX::WindowsVideoControl::IWindowsVideoControl;
using ORVEX::WindowsVideoControl::StoreField;
using ORVEX::WindowsVideoControl::WindowsVideoControlDetails;
using platform::d3d9::Surface;
using platform::runtime::Delegate;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::runtime::UnmanagedDelegate;
using platform::wpf::CompositionTarget;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;
using platform::wpf::Duration;
using platform::wpf::EventHandler;
using platform::wpf::Int32Rect;
using platform::wpf::TimeSpan;

std::intptr_t Address(Surface* s) {
  return reinterpret_cast<std::intptr_t>(s);
}

// A managed object on the frame clock whose handler does nothing.
class EmptyRenderingTarget : public platform::runtime::Object {
 public:
  void onRendering(platform::runtime::Object*, const platform::wpf::EventArgs&) {}
};

void BM_PlatformFrameClockEmptyHandler(benchmark::State& state) {
  Ref<EmptyRenderingTarget> target = New<EmptyRenderingTarget>();
  const EventHandler handler = EventHandler::Bind<&EmptyRenderingTarget::onRendering>(target.get());
  CompositionTarget::Rendering.Add(handler);
  if (CompositionTarget::Rendering.Count() != 1)
    state.SkipWithError("another handler is on the frame clock");
  for (auto _ : state)
    platform::wpf::FrameClock::Tick();
  CompositionTarget::Rendering.Remove(handler);
}
BENCHMARK(BM_PlatformFrameClockEmptyHandler);

// Empty methods of the callbacks' signatures, behind entry points in a record, called the way the
// renderer library calls a presenter's.
class EmptyCallbacks {
 public:
  EmptyCallbacks()
      : register_(Delegate<void(IWindowsVideoControl*)>::Bind<&EmptyCallbacks::onRegister>(this)),
        signedSurface_(Delegate<void(void*, std::int32_t,
                                     std::int32_t)>::Bind<&EmptyCallbacks::onSignedSurface>(this)),
        unsignedSurface_(
            Delegate<void(void*, std::uint32_t,
                          std::uint32_t)>::Bind<&EmptyCallbacks::onUnsignedSurface>(this)),
        frame_(Delegate<void()>::Bind<&EmptyCallbacks::onFrame>(this)) {
    using ORVEX::WindowsVideoControl::RegisterRenderParamsChangedFn;
    using ORVEX::WindowsVideoControl::VideoFrameReadyFn;
    using ORVEX::WindowsVideoControl::VideoSurfaceUpdatedFn;
    StoreField(signedRecord_.registerRenderParamsChanged,
               std::bit_cast<RegisterRenderParamsChangedFn>(register_.FunctionPointer()));
    StoreField(signedRecord_.videoSurfaceUpdated,
               std::bit_cast<VideoSurfaceUpdatedFn>(signedSurface_.FunctionPointer()));
    StoreField(signedRecord_.videoFrameReady,
               std::bit_cast<VideoFrameReadyFn>(frame_.FunctionPointer()));
    // The DXVA-HD presenter's surface callback takes its sizes unsigned.
    StoreField(unsignedRecord_.videoSurfaceUpdated,
               std::bit_cast<VideoSurfaceUpdatedFn>(unsignedSurface_.FunctionPointer()));
  }
  WindowsVideoControlDetails* SignedRecord() { return &signedRecord_; }
  WindowsVideoControlDetails* UnsignedRecord() { return &unsignedRecord_; }

 private:
  void onRegister(IWindowsVideoControl*) {}
  void onSignedSurface(void*, std::int32_t, std::int32_t) {}
  void onUnsignedSurface(void*, std::uint32_t, std::uint32_t) {}
  void onFrame() {}

  UnmanagedDelegate<void(IWindowsVideoControl*)> register_;
  UnmanagedDelegate<void(void*, std::int32_t, std::int32_t)> signedSurface_;
  UnmanagedDelegate<void(void*, std::uint32_t, std::uint32_t)> unsignedSurface_;
  UnmanagedDelegate<void()> frame_;
  WindowsVideoControlDetails signedRecord_{};
  WindowsVideoControlDetails unsignedRecord_{};
};

void BM_PlatformEntryPointSurface(benchmark::State& state) {
  EmptyCallbacks callbacks;
  int dummy[2];
  int next = 0;
  for (auto _ : state) {
    renderer::CallVideoSurfaceUpdated(callbacks.SignedRecord(), &dummy[next], 320, 180);
    next ^= 1;
  }
}
BENCHMARK(BM_PlatformEntryPointSurface);

void BM_PlatformEntryPointSurfaceUnsigned(benchmark::State& state) {
  EmptyCallbacks callbacks;
  int dummy = 0;
  for (auto _ : state)
    renderer::CallVideoSurfaceUpdated(callbacks.UnsignedRecord(), &dummy, 320, 180);
}
BENCHMARK(BM_PlatformEntryPointSurfaceUnsigned);

void BM_PlatformEntryPointPointer(benchmark::State& state) {
  EmptyCallbacks callbacks;
  for (auto _ : state)
    renderer::CallRegisterRenderParamsChanged(callbacks.SignedRecord(), nullptr);
}
BENCHMARK(BM_PlatformEntryPointPointer);

void BM_PlatformEntryPointNoArgs(benchmark::State& state) {
  EmptyCallbacks callbacks;
  for (auto _ : state)
    renderer::CallVideoFrameReady(callbacks.SignedRecord());
}
BENCHMARK(BM_PlatformEntryPointNoArgs);

// The image's lock span as a presenter makes it in its frame handler: Lock (Direct3D 9Ex) or
// TryLock (DXVA-HD), a new back buffer when one came, the whole image dirty, Unlock. Timed as the
// presenters' frames are, so it holds the frame clock raising its handlers as well.
class LockSpanTarget : public platform::runtime::Object {
 public:
  LockSpanTarget(D3DImage& image, Surface* first, Surface* second, bool tryLock, bool newSurface)
      : image_(image), surfaces_{first, second}, tryLock_(tryLock), newSurface_(newSurface) {}

  void onRendering(platform::runtime::Object*, const platform::wpf::EventArgs&) {
    if (tryLock_)
      image_.TryLock(timeout_);
    else
      image_.Lock();
    if (newSurface_) {
      image_.SetBackBuffer(D3DResourceType::IDirect3DSurface9, Address(surfaces_[next_]), true);
      next_ ^= 1;
    }
    image_.AddDirtyRect(Int32Rect{0, 0, image_.PixelWidth(), image_.PixelHeight()});
    image_.Unlock();
  }

 private:
  D3DImage& image_;
  Surface* surfaces_[2];
  const bool tryLock_;
  const bool newSurface_;
  const Duration timeout_{TimeSpan{100}};
  int next_ = 1;
};

// Arguments: width, height, whether the span takes TryLock, whether every span attaches a new
// surface. The render thread's copy is not the UI thread's cost and is awaited untimed.
void BM_PlatformImageLockSpan(benchmark::State& state) {
  platform::d3d9::ObjectLedger::Instance().SetRecording(false);
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  Surface* surfaces[2] = {Surface::Create(width, height), Surface::Create(width, height)};
  {
    Ref<D3DImage> image = New<D3DImage>(96.0, 96.0);
    image->Lock();
    image->SetBackBuffer(D3DResourceType::IDirect3DSurface9, Address(surfaces[0]), true);
    image->Unlock();
    Ref<LockSpanTarget> target = New<LockSpanTarget>(*image, surfaces[0], surfaces[1],
                                                     state.range(2) != 0, state.range(3) != 0);
    const EventHandler handler = EventHandler::Bind<&LockSpanTarget::onRendering>(target.get());
    CompositionTarget::Rendering.Add(handler);
    {
      orvex::bench::FrameTiming timing(state);
      if (CompositionTarget::Rendering.Count() != 2)
        state.SkipWithError("another handler is on the frame clock");
      for (auto _ : state)
        timing.Time([] { platform::wpf::FrameClock::Tick(); });
    }
    CompositionTarget::Rendering.Remove(handler);
    if (image->GetStats().presents == 0)
      state.SkipWithError("nothing was presented");
  }
  platform::runtime::GC::Collect();  // the image lets go of its back buffer
  for (Surface* s : surfaces)
    s->Release();
}
BENCHMARK(BM_PlatformImageLockSpan)
    ->ArgNames({"w", "h", "try", "new"})
    ->ArgsProduct({{320}, {180}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(kFramesAt320x180);
BENCHMARK(BM_PlatformImageLockSpan)
    ->ArgNames({"w", "h", "try", "new"})
    ->ArgsProduct({{1920}, {1080}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(kFramesAt1080p);

// What the frame clock does after its handlers, alone: it hands one image unlocked dirty to the
// render thread, which wakes on another CPU. Not part of the frames' figures above; the summary
// prints it beside them.
void BM_PlatformFrameHandOver(benchmark::State& state) {
  platform::d3d9::ObjectLedger::Instance().SetRecording(false);
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  Surface* surface = Surface::Create(width, height);
  {
    Ref<D3DImage> image = New<D3DImage>(96.0, 96.0);
    image->Lock();
    image->SetBackBuffer(D3DResourceType::IDirect3DSurface9, Address(surface), true);
    image->Unlock();
    platform::wpf::CompositionThread::ComposeNow();
    std::vector<double> frameNanoseconds;
    frameNanoseconds.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
      image->Lock();
      image->AddDirtyRect(Int32Rect{0, 0, image->PixelWidth(), image->PixelHeight()});
      image->Unlock();
      const auto start = std::chrono::steady_clock::now();
      platform::wpf::CompositionThread::SubmitFrame();
      const auto end = std::chrono::steady_clock::now();
      const double seconds = std::chrono::duration<double>(end - start).count();
      state.SetIterationTime(seconds);
      frameNanoseconds.push_back(seconds * 1e9);
      platform::wpf::CompositionThread::WaitForComposition();
    }
    orvex::bench::SetMedianFrameCounter(state, frameNanoseconds);
    if (image->GetStats().presents == 0)
      state.SkipWithError("nothing was presented");
  }
  platform::runtime::GC::Collect();
  surface->Release();
}
BENCHMARK(BM_PlatformFrameHandOver)
    ->ArgNames({"w", "h"})
    ->Args({320, 180})
    ->UseManualTime()
    ->Iterations(kFramesAt320x180);
BENCHMARK(BM_PlatformFrameHandOver)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Iterations(kFramesAt1080p);

// A surface's AddRef and Release: a delivery of a new surface to the DXVA-HD presenter brings a
// reference of its own (the renderer's AddRef), and the frame that attaches it releases the
// surface it replaces.
void BM_PlatformSurfaceAddRefRelease(benchmark::State& state) {
  platform::d3d9::ObjectLedger::Instance().SetRecording(false);
  Surface* surface = Surface::Create(320, 180);
  for (auto _ : state) {
    surface->AddRef();
    surface->Release();
  }
  surface->Release();
}
BENCHMARK(BM_PlatformSurfaceAddRefRelease);

// The renderer's renderFrame, with recording off as in the presenter benchmarks.
void BM_PlatformRenderFrame(benchmark::State& state) {
  renderer::ScriptableRenderer renderer;
  renderer.SetRecording(false);
  IWindowsVideoControl* iface = &renderer;
  benchmark::DoNotOptimize(iface);
  for (auto _ : state)
    benchmark::DoNotOptimize(iface->renderFrame(320, 180));
}
BENCHMARK(BM_PlatformRenderFrame);

// The collector's share of a memory report.
void BM_PlatformAddMemoryPressure(benchmark::State& state) {
  constexpr std::int64_t kBytes = 320 * 180 * 4;
  for (auto _ : state)
    platform::runtime::GC::AddMemoryPressure(kBytes);
  // Withdrawn in parts that the collector takes in one call: on 32-bit x86 the whole run's
  // total is more than the process can address.
  constexpr std::int64_t kPart = platform::runtime::GC::kMaxMemoryPressureCount / kBytes * kBytes;
  for (std::int64_t left = static_cast<std::int64_t>(state.iterations()) * kBytes; left > 0;
       left -= kPart)
    platform::runtime::GC::RemoveMemoryPressure(std::min(left, kPart));
}
BENCHMARK(BM_PlatformAddMemoryPressure);

}  // namespace
