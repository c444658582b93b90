#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <numeric>

#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Events.h"

namespace orvex::bench {

// A paired benchmark runs rounds. Each round runs every arm once (the presenter's path, the same
// platform work without the presenter, and the baseline or the platform's calls alone) on the
// same scene, and the summary takes the per-round differences: a spell of load from elsewhere on
// the machine reaches the arms of a round alike and drops out of their difference.

constexpr std::size_t Factorial(std::size_t n) {
  return n <= 1 ? 1 : n * Factorial(n - 1);
}

// The order of the arms in round `round`: the rounds cycle through every order of the N arms, so
// that each arm runs first, between and last equally often and follows each other arm equally
// often.
template <std::size_t N>
std::array<int, N> ArmOrder(std::int64_t round) {
  static const auto orders = [] {
    std::array<int, N> order{};
    std::iota(order.begin(), order.end(), 0);
    std::array<std::array<int, N>, Factorial(N)> all{};
    for (auto& o : all) {
      o = order;
      std::next_permutation(order.begin(), order.end());
    }
    return all;
  }();
  return orders[static_cast<std::size_t>(round) % orders.size()];
}

// Nanoseconds per call over `calls` calls of `call`: a block long enough that the clock's own
// cost (some 20 ns a read) is small against it, and the same in every arm.
template <class Call>
double NanosecondsPerCall(int calls, Call&& call) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i)
    call();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

// The arms of a frame benchmark on this UI thread's frame clock. An arm's frame raises exactly
// one handler of its own (the presenter's, or one that does the same platform work) and, for a
// timed frame, a mark after it that ends the timing: what the frame clock does after its
// handlers, handing the dirty images to the render thread, is the platform's and is measured on
// its own (the hand-over benchmarks). Handlers are swapped between frames, untimed.
//
// UI thread; for one benchmark run. Destroyed before the scene, so that the presenter is back on
// the clock alone for its unloading.
class FrameArms {
 public:
  // `resident` is on the clock now (a presenter subscribes itself when it is made). `image` is
  // the image the arms draw into; a frame that leaves it clean has it copied anyway, untimed, so
  // that every arm's next frame finds the caches as a drawn frame's copy leaves them.
  FrameArms(const platform::wpf::EventHandler& resident, platform::wpf::D3DImage* image);
  ~FrameArms();
  FrameArms(const FrameArms&) = delete;
  FrameArms& operator=(const FrameArms&) = delete;

  // Puts `handler` on the clock in place of the previous arm's, followed by the mark if
  // `marked`. No change if it is already there.
  void Use(const platform::wpf::EventHandler& handler, bool marked);

  // One frame with `handler` on the clock: nanoseconds from before `frame` (which must tick the
  // clock once) to the mark. Then waits, untimed, for the copy that the frame started.
  template <class Frame>
  double TimeFrame(const platform::wpf::EventHandler& handler, Frame&& frame) {
    Use(handler, true);
    const std::uint64_t passes = platform::wpf::CompositionThread::GetStats().passes;
    const std::uint64_t dirty = image_ ? image_->GetStats().dirtyRects : 0;
    const auto start = std::chrono::steady_clock::now();
    frame();
    const double ns = std::chrono::duration<double, std::nano>(mark_->at - start).count();
    if (image_ && image_->GetStats().dirtyRects == dirty)
      CopyUntimed();
    AwaitComposition(passes);
    return ns;
  }

  // Nanoseconds per frame over `frames` frames with `handler` alone on the clock; for frames
  // that start no copy.
  template <class Frame>
  double TimeFrames(const platform::wpf::EventHandler& handler, int frames, Frame&& frame) {
    Use(handler, false);
    return NanosecondsPerCall(frames, frame);
  }

 private:
  class Mark : public platform::runtime::Object {
   public:
    void onRendering(platform::runtime::Object*, const platform::wpf::EventArgs&) {
      at = std::chrono::steady_clock::now();
    }
    std::chrono::steady_clock::time_point at{};
  };

  // Waits for the render thread's pass after `passes`, busy for a while before it blocks: a UI
  // thread that slept on every frame would start each frame on a CPU that had gone idle, and its
  // figures would vary with how deep the CPU slept rather than with the frame's work.
  static void AwaitComposition(std::uint64_t passes);
  void CopyUntimed();

  platform::wpf::D3DImage* image_;
  const platform::wpf::EventHandler resident_;
  platform::runtime::Ref<Mark> mark_;
  platform::wpf::EventHandler markHandler_;
  platform::wpf::EventHandler current_;
  bool marked_ = false;
};

}  // namespace orvex::bench
