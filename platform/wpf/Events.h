#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>

#include "platform/runtime/Delegate.h"
#include "platform/runtime/Event.h"
#include "platform/wpf/DispatcherObject.h"

namespace platform::wpf {

using runtime::Object;

struct EventArgs {};
// The platform's time span, in ticks of 100 ns.
using TimeSpanTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
// What CompositionTarget.Rendering is raised with (its handlers take it as EventArgs): the time
// of the frame about to be rendered. A frame for which Rendering is raised more than once carries
// the same time each time, which is how a handler tells a repeat from a new frame.
struct RenderingEventArgs : EventArgs {
  explicit RenderingEventArgs(TimeSpanTicks renderingTime) noexcept
      : RenderingTime(renderingTime) {}
  TimeSpanTicks RenderingTime;
};
struct RoutedEventArgs {};
struct Size {
  double Width = 0;
  double Height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
struct SizeChangedEventArgs {
  Size PreviousSize;
  Size NewSize;
};

using EventHandler = runtime::Delegate<void(Object* sender, const EventArgs& e)>;
using RoutedEventHandler = runtime::Delegate<void(Object* sender, const RoutedEventArgs& e)>;
using SizeChangedEventHandler =
    runtime::Delegate<void(Object* sender, const SizeChangedEventArgs& e)>;

// An event of a dispatcher object: adding, removing, raising and inspecting it belong to the
// object's thread (InvalidOperationException elsewhere).
template <class... Args>
class DispatcherEvent {
 public:
  using Handler = typename runtime::Event<Args...>::Handler;

  explicit DispatcherEvent(const DispatcherObject& owner) noexcept : owner_(owner) {}
  DispatcherEvent(const DispatcherEvent&) = delete;
  DispatcherEvent& operator=(const DispatcherEvent&) = delete;

  void Add(const Handler& handler) {
    owner_.VerifyAccess();
    event_.Add(handler);
  }
  bool Remove(const Handler& handler) {
    owner_.VerifyAccess();
    return event_.Remove(handler);
  }
  void Raise(Args... args) const {
    owner_.VerifyAccess();
    event_.Raise(args...);
  }
  std::size_t Count() const {
    owner_.VerifyAccess();
    return event_.Count();
  }
  bool Contains(const Handler& handler) const {
    owner_.VerifyAccess();
    return event_.Contains(handler);
  }

 private:
  const DispatcherObject& owner_;
  runtime::Event<Args...> event_;
};

using RoutedEvent = DispatcherEvent<Object*, const RoutedEventArgs&>;
using SizeChangedEvent = DispatcherEvent<Object*, const SizeChangedEventArgs&>;

}  // namespace platform::wpf
