#include <gtest/gtest.h>

#include <atomic>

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

class Subscriber : public Object {
 public:
  explicit Subscriber(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
  ~Subscriber() override { ++destroyed_; }
  void OnRendering(Object* sender, const EventArgs&) {
    EXPECT_EQ(sender, nullptr);
    ++frames;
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

}  // namespace
