#include <gtest/gtest.h>

#include <thread>

#include "platform/wpf/CompositionTarget.h"
#include "tests/support/Barrier.h"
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

// A subscriber that is no dispatcher object, so any thread may subscribe it.
class FrameCounter : public Object {
 public:
  void OnRendering(Object*, const EventArgs&) {
    ++frames;
    lastThread = std::this_thread::get_id();
  }
  EventHandler handler = EventHandler::Bind<&FrameCounter::OnRendering>(this);
  int frames = 0;
  std::thread::id lastThread;
};

// Each UI thread has its own frame clock: a handler added on a thread is raised by that thread's
// ticks only, the count is the thread's own, and removing on another thread finds nothing.
TEST(RenderingPerThreadTest, AHandlerIsRaisedOnlyByTheFrameClockOfTheThreadThatAddedIt) {
  Ref<FrameCounter> mine = New<FrameCounter>();
  Ref<FrameCounter> theirs = New<FrameCounter>();
  CompositionTarget::Rendering.Add(mine->handler);

  test_support::Barrier step(2);
  bool removedHereFromThere = true;
  std::size_t countThere = 0;
  std::thread other([&] {
    CompositionTarget::Rendering.Add(theirs->handler);
    removedHereFromThere = CompositionTarget::Rendering.Remove(mine->handler);
    countThere = CompositionTarget::Rendering.Count();
    step.arrive_and_wait();  // 1: both subscribed
    for (int i = 0; i < 3; ++i)
      FrameClock::Tick();
    step.arrive_and_wait();  // 2: both ticked at once
    step.arrive_and_wait();  // 3: results read
    EXPECT_TRUE(CompositionTarget::Rendering.Remove(theirs->handler));
  });
  step.arrive_and_wait();
  FrameClock::Tick();
  step.arrive_and_wait();
  const int theirFrames = theirs->frames;
  const std::thread::id theirThread = theirs->lastThread;
  step.arrive_and_wait();
  const std::thread::id otherId = other.get_id();
  other.join();

  EXPECT_FALSE(removedHereFromThere);
  EXPECT_EQ(countThere, 1u);
  EXPECT_EQ(CompositionTarget::Rendering.Count(), 1u);
  EXPECT_EQ(mine->frames, 1);
  EXPECT_EQ(mine->lastThread, std::this_thread::get_id());
  EXPECT_EQ(theirFrames, 3);
  EXPECT_EQ(theirThread, otherId);
  EXPECT_TRUE(CompositionTarget::Rendering.Remove(mine->handler));
}

}  // namespace
