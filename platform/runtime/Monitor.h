#pragma once

#include <chrono>
#include <mutex>

#include "platform/ThreadAnnotations.h"

namespace platform::runtime {

// A re-entrant monitor with bounded waits, as the runtime's Monitor.Enter / TryEnter / Exit.
class CAPABILITY("monitor") Monitor {
 public:
  void Enter() ACQUIRE() { mutex_.lock(); }
  bool TryEnter(std::chrono::milliseconds timeout) TRY_ACQUIRE(true) {
    return mutex_.try_lock_for(timeout);
  }
  void Exit() RELEASE() { mutex_.unlock(); }

 private:
  std::recursive_timed_mutex mutex_;
};

// Holds a monitor for a scope (Monitor.Enter ... finally Monitor.Exit).
class SCOPED_CAPABILITY MonitorLock {
 public:
  explicit MonitorLock(Monitor& monitor) ACQUIRE(monitor) : monitor_(monitor) { monitor_.Enter(); }
  ~MonitorLock() RELEASE() { monitor_.Exit(); }
  MonitorLock(const MonitorLock&) = delete;
  MonitorLock& operator=(const MonitorLock&) = delete;

 private:
  Monitor& monitor_;
};

}  // namespace platform::runtime
