#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bridge/WindowsVideoControlDetails.h"

// Inspection of the renderer library's registration list, for tests and the sample engine. The
// system registers only through VideoControlList.
namespace renderer {

using ORVEX::WindowsVideoControl::WindowsVideoControlDetails;

struct RegistrationCall {
  enum class Kind : std::uint8_t { kAdd, kRemove };
  Kind kind;
  std::uint32_t id;
  WindowsVideoControlDetails* record;  // for a removal: the record it removed, or null
  std::thread::id thread;
};

struct Registration {
  std::uint32_t id;
  WindowsVideoControlDetails* record;
};

// Told of every registration and removal, on the registering or removing thread and without the
// list's lock held (a listener may call back into Registrations). OnAdded runs after the record
// is listed; OnRemoving after it is unlisted but before removal returns, and the listener must
// not touch the record once OnRemoving has returned. A removal that finds nothing tells no one.
class RegistrationListener {
 public:
  virtual void OnAdded(const Registration& registration) = 0;
  virtual void OnRemoving(const Registration& registration) = 0;

 protected:
  ~RegistrationListener() = default;
};

// What a refused registration throws (see Registrations::RefuseNextAdd).
class RegistrationRefused : public std::runtime_error {
 public:
  RegistrationRefused() : std::runtime_error("addDX9ExVideoControl refused") {}
};

class Registrations {
 public:
  // The next addDX9ExVideoControl, on any thread, throws RegistrationRefused before it lists
  // anything: on the platform the call throws so when the renderer library or its entry point
  // cannot be found.
  static void RefuseNextAdd();
  // Every add and remove, in call order.
  static std::vector<RegistrationCall> Calls();
  // The registrations in place, oldest first.
  static std::vector<Registration> Active();
  static std::size_t ActiveCount();
  // The record registered under `id`, the oldest if two share it; null if none.
  static WindowsVideoControlDetails* Find(std::uint32_t id);
  // Forgets the registrations and the calls, telling no listener; the listeners stay.
  static void Clear();
  static void AddListener(RegistrationListener* listener);
  // Once this returns the listener is not called again: it waits for notifications in flight on
  // other threads, so it must not be called while holding a lock that a listener takes.
  static void RemoveListener(RegistrationListener* listener);
};

}  // namespace renderer
