#pragma once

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

// The frame clock (static Rendering, raised once per composition frame on the UI thread) and a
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
    friend class FrameClock;
    // The calling thread's frame: raises its subscribers in order, without allocating.
    void Raise() const;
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
// the UI thread whose frame it is: each thread's clock raises that thread's subscribers, then
// hands the images unlocked dirty to the render thread.
class FrameClock {
 public:
  static void Tick() {
    CompositionTarget::Rendering.Raise();
    CompositionThread::SubmitFrame();
  }
};

}  // namespace platform::wpf
