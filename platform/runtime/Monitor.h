#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/ThreadAnnotations.h"

namespace platform::runtime {

// A re-entrant monitor with bounded waits, as the runtime's Monitor.Enter / TryEnter / Exit: the
// contract of std::recursive_timed_mutex. It is built on std::mutex and a condition variable
// because ThreadSanitizer does not see the timed acquisitions of the standard timed mutexes
// (pthread_mutex_clocklock) and would then report every Exit after a TryEnter.
class ORVEX_CAPABILITY("monitor") Monitor {
 public:
  void Enter() ORVEX_ACQUIRE() {
    std::unique_lock lock(mutex_);
    if (Reenter())
      return;
    released_.wait(lock, [this] { return depth_ == 0; });
    Take();
  }

  bool TryEnter(std::chrono::milliseconds timeout) ORVEX_TRY_ACQUIRE(true) {
    std::unique_lock lock(mutex_);
    if (Reenter())
      return true;
    if (!released_.wait_for(lock, timeout, [this] { return depth_ == 0; }))
      return false;
    Take();
    return true;
  }

  // Any thread: whether the calling thread holds the monitor (Monitor.IsEntered).
  bool IsEntered() const {
    std::lock_guard lock(mutex_);
    return depth_ != 0 && owner_ == std::this_thread::get_id();
  }

  void Exit() ORVEX_RELEASE() {
    {
      std::lock_guard lock(mutex_);
      if (--depth_ != 0)
        return;
      owner_ = std::thread::id();
    }
    released_.notify_one();
  }

 private:
  // Both run with mutex_ held.
  bool Reenter() {
    if (depth_ == 0 || owner_ != std::this_thread::get_id())
      return false;
    ++depth_;
    return true;
  }
  void Take() {
    owner_ = std::this_thread::get_id();
    depth_ = 1;
  }

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;  // guarded by mutex_
  unsigned depth_ = 0;     // guarded by mutex_
};

// Holds a monitor for a scope (Monitor.Enter ... finally Monitor.Exit).
class ORVEX_SCOPED_CAPABILITY MonitorLock {
 public:
  explicit MonitorLock(Monitor& monitor) ORVEX_ACQUIRE(monitor) : monitor_(monitor) {
    monitor_.Enter();
  }
  ~MonitorLock() ORVEX_RELEASE() { monitor_.Exit(); }
  MonitorLock(const MonitorLock&) = delete;
  MonitorLock& operator=(const MonitorLock&) = delete;

 private:
  Monitor& monitor_;
};

}  // namespace platform::runtime
