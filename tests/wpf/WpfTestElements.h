/*
 * Supplies the WPF tests with image sources of fixed size, a way to see objects being reclaimed,
 * and a recorder for lifetime and size events. Tracked and CollectAll work as a pair: a test drops
 * its references, runs the collector and compares the counter. EventLog binds its handlers to its
 * own address and does not unsubscribe, so it must stay in place and outlive the last event its
 * elements raise.
 */
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/GC.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/Events.h"
#include "platform/wpf/FrameworkElement.h"
#include "platform/wpf/ImageSource.h"

namespace wpf_test {

namespace rt = platform::runtime;
namespace wpf = platform::wpf;

// An image source of a chosen size.
class FixedSource : public wpf::ImageSource {
 public:
  FixedSource(double width, double height) : width_(width), height_(height) {}
  double Width() const override { return width_; }
  double Height() const override { return height_; }

 private:
  double width_;
  double height_;
};

// Counts its destructions, so that a test sees when the collector reclaimed it.
template <class Base>
class Tracked : public Base {
 public:
  // Base is default-constructed. The counter is held by reference and must outlive the object.
  explicit Tracked(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
  ~Tracked() override { ++destroyed_; }

 private:
  std::atomic<int>& destroyed_;
};

// Runs the collector until nothing more is reclaimed or finalised.
inline void CollectAll() {
  rt::GC::Collect();
  rt::GC::WaitForPendingFinalizers();
  // The second pass picks up objects that became unreachable only once the finalizers had run.
  rt::GC::Collect();
}

// Records "Loaded:name" / "Unloaded:name" / "SizeChanged:name" in order, for the elements it
// watches.
class EventLog {
 public:
  void Watch(wpf::FrameworkElement& element, std::string name) {
    // Stores a plain pointer, so watching does not keep the element alive.
    watched_.push_back({&element, std::move(name)});
    element.Loaded.Add(wpf::RoutedEventHandler::Bind<&EventLog::OnLoaded>(this));
    element.Unloaded.Add(wpf::RoutedEventHandler::Bind<&EventLog::OnUnloaded>(this));
    element.SizeChanged.Add(wpf::SizeChangedEventHandler::Bind<&EventLog::OnSizeChanged>(this));
  }
  std::vector<std::string> Take() { return std::exchange(lines_, {}); }

 private:
  void OnLoaded(rt::Object* sender, const wpf::RoutedEventArgs&) { Record("Loaded", sender); }
  void OnUnloaded(rt::Object* sender, const wpf::RoutedEventArgs&) { Record("Unloaded", sender); }
  void OnSizeChanged(rt::Object* sender, const wpf::SizeChangedEventArgs&) {
    Record("SizeChanged", sender);
  }
  void Record(const char* what, rt::Object* sender) {
    for (const auto& w : watched_) {
      // Both sides are compared as Object pointers. An element watched twice has two handlers and
      // two entries, so one event would record four lines.
      if (static_cast<rt::Object*>(w.element) == sender)
        lines_.push_back(what + (":" + w.name));
    }
  }

  struct Watched {
    wpf::FrameworkElement* element;
    std::string name;
  };
  std::vector<Watched> watched_;
  std::vector<std::string> lines_;
};

}  // namespace wpf_test
