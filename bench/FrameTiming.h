#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/Events.h"

namespace orvex::bench {

// The counter that carries a frame benchmark's median frame, in nanoseconds. A frame's mean
// moves from run to run with the few frames that an interrupt or another process stretched by
// tens of microseconds; its median does not, and the summary compares medians.
inline constexpr const char* kMedianFrameCounter = "p50_ns";

// Sets kMedianFrameCounter from the frames' times in nanoseconds.
void SetMedianFrameCounter(benchmark::State& state, std::vector<double>& frameNanoseconds);

// Times the UI thread's part of one composition frame: from before `frame` until the frame
// clock's last handler, which the timing subscribes after every handler of the scene. What the
// frame clock does after its handlers, handing the dirty images to the render thread, is left
// out (it is the platform's, measured alone as BM_PlatformFrameHandOver): it wakes another CPU,
// and that wake-up varies from run to run far more than the frame's own work. The render thread's
// copy is then awaited, untimed, as a composition rate slower than the copy gives the next frame
// a free image. Each frame's time goes to the benchmark (its mean) and to the median counter.
//
// UI thread. Make it after the scene's handlers are on the frame clock, for one benchmark run.
class FrameTiming {
 public:
  explicit FrameTiming(benchmark::State& state);
  // Sets the median counter.
  ~FrameTiming();
  FrameTiming(const FrameTiming&) = delete;
  FrameTiming& operator=(const FrameTiming&) = delete;

  // `frame` must raise the frame clock (FrameClock::Tick) exactly once.
  template <class Frame>
  void Time(Frame&& frame) {
    const std::uint64_t passes = platform::wpf::CompositionThread::GetStats().passes;
    const auto start = std::chrono::steady_clock::now();
    frame();
    const double seconds = std::chrono::duration<double>(mark_->at - start).count();
    state_.SetIterationTime(seconds);
    frameNanoseconds_.push_back(seconds * 1e9);
    AwaitComposition(passes);
  }

 private:
  // Waits for the render thread's pass after `passes`, busy for a while before it blocks: a UI
  // thread that slept on every frame would start each frame on a CPU that had gone idle, and its
  // figures would vary with how deep the CPU slept rather than with the frame's work.
  static void AwaitComposition(std::uint64_t passes);

  class Mark : public platform::runtime::Object {
   public:
    void onRendering(platform::runtime::Object*, const platform::wpf::EventArgs&) {
      at = std::chrono::steady_clock::now();
    }
    std::chrono::steady_clock::time_point at{};
  };

  benchmark::State& state_;
  std::vector<double> frameNanoseconds_;
  platform::runtime::Ref<Mark> mark_;
  platform::wpf::EventHandler handler_;
};

}  // namespace orvex::bench
