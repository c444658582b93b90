#pragma once

#include <memory>
#include <vector>

#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionThread.h"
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
class CompositionTarget {
 public:
  // Static event; keeps each subscribed handler's object alive until the handler is removed.
  // UI thread.
  class RenderingEvent {
   public:
    void Add(const EventHandler& handler);
    bool Remove(const EventHandler& handler);
    std::size_t Count() const noexcept;

   private:
    friend class FrameClock;
    struct Entry {
      EventHandler handler;
      runtime::Ref<runtime::Object> keepAlive;
    };
    void Raise() const;
    std::shared_ptr<const std::vector<Entry>> entries_;
  };
  static RenderingEvent Rendering;

  explicit CompositionTarget(double deviceScale) : deviceScale_(deviceScale) {}
  // Device-independent units to device pixels: the display's scale on the diagonal.
  Matrix TransformToDevice() const noexcept { return {deviceScale_, 0, 0, deviceScale_}; }
  void SetDeviceScale(double scale) noexcept { deviceScale_ = scale; }

 private:
  double deviceScale_;
};

// Whoever drives composition (a test, or an application's frame loop) raises frames here: each
// frame raises Rendering, then hands the images unlocked dirty to the render thread.
class FrameClock {
 public:
  static void Tick() {
    CompositionTarget::Rendering.Raise();
    CompositionThread::SubmitFrame();
  }
};

}  // namespace platform::wpf
