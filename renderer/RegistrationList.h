#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "renderer/Registrations.h"

namespace renderer {

using orvex::base::Mutex;
using orvex::base::MutexLock;

// The library's one list of registrations, behind VideoControlList and Registrations. Every
// function may be called from any thread. Listeners are called without the lock held, so they
// may call back into the list.
class RegistrationList {
 public:
  static RegistrationList& Instance();

  // RegistrationRefused, listing nothing, once after RefuseNextAdd.
  void Add(std::uint32_t id, WindowsVideoControlDetails* record) ORVEX_EXCLUDES(mutex_);
  void RefuseNextAdd() { refuseNextAdd_.store(true); }
  // Two registrations may share an id (each presenter class counts its own ids). The presenter
  // clears its record's callbacks before it deregisters, so the entry under `id` whose callbacks
  // are cleared is the one being removed; without such an entry, the oldest under `id`. It reads
  // the records of the entries under `id`: two such registrations cleaned up at the same time on
  // two threads cannot be told apart, and one removal may take the other's entry, whose record
  // its owner then frees while it is still listed.
  void Remove(std::uint32_t id) ORVEX_EXCLUDES(mutex_);

  std::vector<RegistrationCall> Calls() const ORVEX_EXCLUDES(mutex_);
  std::vector<Registration> Active() const ORVEX_EXCLUDES(mutex_);
  std::size_t ActiveCount() const ORVEX_EXCLUDES(mutex_);
  WindowsVideoControlDetails* Find(std::uint32_t id) const ORVEX_EXCLUDES(mutex_);
  void Clear() ORVEX_EXCLUDES(mutex_);

  void AddListener(RegistrationListener* listener) ORVEX_EXCLUDES(mutex_);
  // Once this returns the listener is not called again: it waits for notifications in flight on
  // other threads (so it must not be called while holding a lock that a listener takes).
  void RemoveListener(RegistrationListener* listener) ORVEX_EXCLUDES(mutex_);

 private:
  RegistrationList() = default;

  enum class Event : std::uint8_t { kAdded, kRemoving };
  void Notify(Event event, const Registration& registration) ORVEX_EXCLUDES(mutex_);
  bool NotifyingOnOtherThreads() const ORVEX_REQUIRES(mutex_);

  mutable Mutex mutex_;
  std::vector<Registration> active_ ORVEX_GUARDED_BY(mutex_);  // oldest first
  std::vector<RegistrationCall> calls_ ORVEX_GUARDED_BY(mutex_);
  std::vector<RegistrationListener*> listeners_ ORVEX_GUARDED_BY(mutex_);
  // The threads now calling listeners, one entry per notification in flight.
  std::vector<std::thread::id> notifying_ ORVEX_GUARDED_BY(mutex_);
  std::condition_variable_any notificationDone_;
  std::atomic<bool> refuseNextAdd_{false};
};

}  // namespace renderer
