/*
 * Checks when the static Rendering event is raised and what it carries. FrameClock::Tick calls the
 * handlers before it returns, so the tests tick a known number of times and then look at what
 * their subscribers recorded. One test follows how long the event keeps its subscribers alive; the
 * others read RenderingTime to tell a new frame from a repeated one. The event and the clock are
 * shared by the tests here, so each one takes off the handlers it added and measures counts from a
 * starting value.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/wpf/CompositionTarget.h"
#include "tests/wpf/WpfTestElements.h"

namespace {

using namespace wpf_test;
using platform::runtime::New;
using platform::runtime::Object;
using platform::runtime::Ref;
using platform::wpf::CompositionTarget;
using platform::wpf::EventArgs;
using platform::wpf::EventHandler;
using platform::wpf::FrameClock;

// A collected object that subscribes with a handler bound to itself, so its destructor count shows
// when the event has let go of it.
class Subscriber : public Object {
 public:
  explicit Subscriber(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
  ~Subscriber() override { ++destroyed_; }
  void OnRendering(Object* sender, const EventArgs&) {
    EXPECT_EQ(sender, nullptr);
    ++frames;
    // frames is at least 1 here, so the default removeOnFrame of 0 never matches and the
    // subscriber stays until someone else removes it.
    if (removeOnFrame == frames)
      CompositionTarget::Rendering.Remove(handler);
  }
  EventHandler handler = EventHandler::Bind<&Subscriber::OnRendering>(this);
  int frames = 0;
  int removeOnFrame = 0;

 private:
  std::atomic<int>& destroyed_;
};

TEST(CompositionTargetTest, RenderingKeepsSubscribersAliveUntilTheyAreRemoved) {
  std::atomic<int> destroyed{0};
  // Plain pointers do not keep the objects alive. Once the block below ends, only the event's
  // handlers do.
  Subscriber* kept = nullptr;
  Subscriber* selfRemoving = nullptr;
  {
    Ref<Subscriber> a = New<Subscriber>(destroyed);
    Ref<Subscriber> b = New<Subscriber>(destroyed);
    b->removeOnFrame = 2;
    CompositionTarget::Rendering.Add(a->handler);
    CompositionTarget::Rendering.Add(b->handler);
    kept = a.get();
    selfRemoving = b.get();
  }
  EXPECT_EQ(CompositionTarget::Rendering.Count(), 2u);
  CollectAll();
  EXPECT_EQ(destroyed, 0);

  FrameClock::Tick();
  FrameClock::Tick();  // b removes itself during this frame
  FrameClock::Tick();
  EXPECT_EQ(kept->frames, 3);
  // This must be read before CollectAll, which destroys b.
  EXPECT_EQ(selfRemoving->frames, 2);
  EXPECT_EQ(CompositionTarget::Rendering.Count(), 1u);
  CollectAll();
  EXPECT_EQ(destroyed, 1);  // b went once removed

  EXPECT_TRUE(CompositionTarget::Rendering.Remove(kept->handler));
  EXPECT_FALSE(CompositionTarget::Rendering.Remove(kept->handler));
  CollectAll();
  EXPECT_EQ(destroyed, 2);
  FrameClock::Tick();  // no subscribers: nothing to call
}

// Records the RenderingTime of every raise.
class TimeRecorder {
 public:
  void OnRendering(Object*, const EventArgs& e) {
    // The cast is unchecked: this handler may only be added to an event that passes
    // RenderingEventArgs.
    times.push_back(static_cast<const platform::wpf::RenderingEventArgs&>(e).RenderingTime);
  }
  EventHandler handler = EventHandler::Bind<&TimeRecorder::OnRendering>(this);
  std::vector<platform::wpf::TimeSpanTicks> times;
};

TEST(CompositionTargetTest, RepeatedFrameIsRaisedTwiceWithTheSameRenderingTime) {
  TimeRecorder recorder;
  CompositionTarget::Rendering.Add(recorder.handler);
  const std::uint64_t framesBefore = FrameClock::FrameCount();
  const std::uint64_t raisesBefore = FrameClock::RaiseCount();
  FrameClock::Tick();
  // The second tick is raised twice, so the raises carry frames n, n+1, n+1 and n+2: four raises
  // for three frames.
  platform::wpf::testing::RepeatNextFrame();
  FrameClock::Tick();
  FrameClock::Tick();
  CompositionTarget::Rendering.Remove(recorder.handler);

  ASSERT_EQ(recorder.times.size(), 4u);
  const auto t0 = recorder.times[0];
  // Time is the frame number times the interval. If 10 frames came before, the first tick carries
  // 10 intervals.
  EXPECT_EQ(t0, FrameClock::kFrameInterval * static_cast<std::int64_t>(framesBefore));
  EXPECT_EQ(recorder.times[1], t0 + FrameClock::kFrameInterval);
  EXPECT_EQ(recorder.times[2], recorder.times[1]) << "the repeat carries its frame's time";
  EXPECT_EQ(recorder.times[3], t0 + 2 * FrameClock::kFrameInterval);
  EXPECT_EQ(FrameClock::FrameCount() - framesBefore, 3u);
  EXPECT_EQ(FrameClock::RaiseCount() - raisesBefore, 4u);
}

// Which of `frames` frames a seeded random mode repeats.
std::vector<std::uint64_t> RepeatedFrames(double probability, std::uint32_t seed, int frames) {
  TimeRecorder recorder;
  CompositionTarget::Rendering.Add(recorder.handler);
  FrameClock::RepeatFramesAtRandom(probability, seed);
  for (int i = 0; i < frames; ++i)
    FrameClock::Tick();
  // Random mode belongs to the shared clock, so it is switched off before other code ticks again.
  FrameClock::RepeatFramesAtRandom(0, 0);
  CompositionTarget::Rendering.Remove(recorder.handler);
  std::vector<std::uint64_t> repeated;
  // Two neighbours with equal times are one frame raised twice.
  for (std::size_t i = 1; i < recorder.times.size(); ++i) {
    EXPECT_GE(recorder.times[i], recorder.times[i - 1]);
    if (recorder.times[i] == recorder.times[i - 1])
      repeated.push_back(static_cast<std::uint64_t>(recorder.times[i].count()));
  }
  const auto first = recorder.times.empty() ? platform::wpf::TimeSpanTicks{0} : recorder.times[0];
  // Frame numbers relative to the run, so that two runs compare.
  for (auto& r : repeated)
    r = static_cast<std::uint64_t>((r - static_cast<std::uint64_t>(first.count())) /
                                   FrameClock::kFrameInterval.count());
  return repeated;
}

TEST(CompositionTargetTest, RandomModeRepeatsFramesAtItsRateAndReplaysBySeed) {
  constexpr int kFrames = 4000;
  // 4000 frames at 0.25 give about 1000 repeats. With independent draws the standard deviation is
  // about 27, so the bounds of 800 and 1200 leave wide room.
  const auto quarter = RepeatedFrames(0.25, 12345, kFrames);
  EXPECT_GT(quarter.size(), 800u);
  EXPECT_LT(quarter.size(), 1200u);
  EXPECT_EQ(RepeatedFrames(0.25, 12345, kFrames), quarter);
  EXPECT_NE(RepeatedFrames(0.25, 54321, kFrames), quarter);
  // Each of the 50 frames is raised twice, which makes 100 times and 50 equal pairs.
  EXPECT_EQ(RepeatedFrames(1.0, 7, 50).size(), 50u);
  EXPECT_TRUE(RepeatedFrames(0.0, 7, 50).empty());
}

}  // namespace
