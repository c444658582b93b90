#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/DispatcherObject.h"
#include "platform/wpf/Events.h"

namespace platform::wpf {

struct Matrix {
  double M11 = 1;
  double M12 = 0;
  double M21 = 0;
  double M22 = 1;
};

// The frame clock (static Rendering, raised on the UI thread for each composition frame) and a
// presented root's composition target (its transform to device pixels).
class CompositionTarget : public DispatcherObject {
 public:
  // Static event, kept per UI thread: a handler added on a thread is raised only by that
  // thread's frame clock, and removing it on another thread finds nothing. Keeps each
  // subscribed handler's object alive until the handler is removed. A handler whose object is a
  // dispatcher object is added and removed on that object's thread only
  // (InvalidOperationException elsewhere), since it would be raised on the wrong thread.
  class RenderingEvent {
   public:
    void Add(const EventHandler& handler);
    bool Remove(const EventHandler& handler);
    // The calling thread's subscribers.
    std::size_t Count() const;

   private:
    friend class Dispatcher;
    // The calling thread's dispatcher has shut down: its subscribers are let go, and handlers
    // added on it from then on are kept nowhere (no frame comes).
    void DropThisThreadsSubscribers();
  };
  static RenderingEvent Rendering;

  explicit CompositionTarget(double deviceScale)
      : deviceScaleX_(deviceScale), deviceScaleY_(deviceScale) {}
  // Device-independent units to device pixels: the display's scale on the diagonal, which the
  // platform lets differ between the two directions.
  Matrix TransformToDevice() const {
    VerifyAccess();
    return {deviceScaleX_, 0, 0, deviceScaleY_};
  }
  void SetDeviceScale(double scale) { SetDeviceScale(scale, scale); }
  void SetDeviceScale(double scaleX, double scaleY) {
    VerifyAccess();
    deviceScaleX_ = scaleX;
    deviceScaleY_ = scaleY;
  }

 private:
  double deviceScaleX_;
  double deviceScaleY_;
};

// Whoever drives composition (a test, or an application's frame loop) raises frames here, on
// the UI thread whose frame it is: each thread's clock raises that thread's subscribers with the
// frame's RenderingTime, then hands the images unlocked dirty to the render thread.
//
// As the platform documents, Rendering may be raised more than once for one frame: the repeat
// is a second render pass with the same RenderingTime (raise, then hand over, again). A thread's
// clock repeats a frame when a test asks for it (testing::RepeatNextFrame) or, once set, at
// random (RepeatFramesAtRandom); otherwise it raises once per frame. RenderingTime starts at 0
// on each thread and grows by one 60 Hz frame interval per frame.
class FrameClock {
 public:
  // UI thread: one composition frame.
  static void Tick();
  // UI thread: from now on each frame of the calling thread is repeated with `probability`
  // (0 turns it off), drawn from a generator seeded with `seed`, so that a run can be replayed.
  static void RepeatFramesAtRandom(double probability, std::uint32_t seed);
  // UI thread: how many times this thread's clock has raised Rendering, and for how many frames.
  static std::uint64_t RaiseCount();
  static std::uint64_t FrameCount();
  static constexpr TimeSpanTicks kFrameInterval{10'000'000 / 60};
};

namespace testing {
// The calling thread's next frame raises Rendering twice, with the same RenderingTime.
void RepeatNextFrame();
}  // namespace testing

}  // namespace platform::wpf
