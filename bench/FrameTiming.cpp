#include "bench/FrameTiming.h"

#include <algorithm>
#include <thread>

namespace orvex::bench {

void SetMedianFrameCounter(benchmark::State& state, std::vector<double>& frameNanoseconds) {
  if (frameNanoseconds.empty())
    return;
  const auto middle = frameNanoseconds.begin() + frameNanoseconds.size() / 2;
  std::nth_element(frameNanoseconds.begin(), middle, frameNanoseconds.end());
  state.counters[kMedianFrameCounter] = *middle;
}

FrameTiming::FrameTiming(benchmark::State& state)
    : state_(state),
      mark_(platform::runtime::New<Mark>()),
      handler_(platform::wpf::EventHandler::Bind<&Mark::onRendering>(mark_.get())) {
  frameNanoseconds_.reserve(static_cast<std::size_t>(state.max_iterations));
  platform::wpf::CompositionTarget::Rendering.Add(handler_);
}

void FrameTiming::AwaitComposition(std::uint64_t passes) {
  // About a millisecond of polling covers a 1080p copy; a frame that marked nothing dirty starts
  // no pass, and the blocking wait below then returns at once.
  constexpr int kPolls = 20000;
  for (int i = 0; i < kPolls && platform::wpf::CompositionThread::GetStats().passes == passes; ++i)
    std::this_thread::yield();
  platform::wpf::CompositionThread::WaitForComposition();
}

FrameTiming::~FrameTiming() {
  platform::wpf::CompositionTarget::Rendering.Remove(handler_);
  SetMedianFrameCounter(state_, frameNanoseconds_);
}

}  // namespace orvex::bench
