#pragma once

#include "platform/runtime/Delegate.h"
#include "platform/runtime/Event.h"

namespace platform::wpf {

using runtime::Object;

struct EventArgs {};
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

using RoutedEvent = runtime::Event<Object*, const RoutedEventArgs&>;
using SizeChangedEvent = runtime::Event<Object*, const SizeChangedEventArgs&>;

}  // namespace platform::wpf
