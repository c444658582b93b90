#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/ThreadAnnotations.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/TimedWaits.h"

namespace platform::runtime {

// Monitor.Exit on a monitor that the calling thread does not hold.
class SynchronizationLockException : public Exception {
 public:
  using Exception::Exception;
};

namespace monitor_detail {
// Out of line, so that the callers' inlined Exit carries no exception code.
[[noreturn]] void ThrowNotOwner();
}  // namespace monitor_detail

// A re-entrant monitor with bounded waits, as the runtime's Monitor.Enter / TryEnter / Exit.
//
// An uncontended enter costs what a plain mutex costs: one compare-and-swap on the state word,
// and no clock read. Only a thread that has to wait reads `Clock` for its deadline, and then
// waits on a std::mutex and condition variable rather than on a timed mutex, because
// ThreadSanitizer does not see the timed acquisitions of the standard timed mutexes
// (pthread_mutex_clocklock) and would then report every Exit after a TryEnter. The state word's
// acquire on entering and release on leaving give ThreadSanitizer the same ordering to see.
//
// `Clock` is a seam for tests that count clock reads; the runtime uses the steady clock.
template <class Clock>
class ORVEX_CAPABILITY("monitor") BasicMonitor {
 public:
  BasicMonitor() = default;
  BasicMonitor(const BasicMonitor&) = delete;
  BasicMonitor& operator=(const BasicMonitor&) = delete;

  // Any thread; waits without limit.
  void Enter() ORVEX_ACQUIRE() {
    if (TryTake() || Reenter())
      return;
    Wait(nullptr);
  }

  // Any thread; waits at most `timeout` (a timeout of 0 or less only tries).
  bool TryEnter(std::chrono::milliseconds timeout) ORVEX_TRY_ACQUIRE(true) {
    if (TryTake() || Reenter())
      return true;
    if (timeout <= std::chrono::milliseconds::zero() || testing::TimedWaitsExpireAtOnce())
      return false;
    const typename Clock::time_point deadline = Clock::now() + timeout;
    return Wait(&deadline);
  }

  // Any thread: whether the calling thread holds the monitor (Monitor.IsEntered). owner_ equals
  // the calling thread only if that thread wrote it, and it is cleared before the last Exit.
  bool IsEntered() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

  // The owning thread; SynchronizationLockException on any other.
  void Exit() ORVEX_RELEASE() {
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
      monitor_detail::ThrowNotOwner();
    if (--depth_ != 0)
      return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) != kHeldWithWaiters)
      return;
    // A waiter holds mutex_ from its exchange until its wait has begun: taking it here means
    // the notification cannot fall between the two.
    { std::lock_guard lock(mutex_); }
    released_.notify_one();
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kHeld = 1;
  static constexpr std::uint32_t kHeldWithWaiters = 2;  // Exit must wake a waiter

  bool TryTake() {
    std::uint32_t expected = kFree;
    if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed))
      return false;
    BecomeOwner();
    return true;
  }

  // owner_ equals the calling thread only if that thread wrote it, so a relaxed load suffices:
  // a thread always sees its own writes.
  bool Reenter() {
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
      return false;
    ++depth_;
    return true;
  }

  void BecomeOwner() {
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_ = 1;
  }

  // Marks the monitor as waited for and sleeps until it is free or the deadline has passed.
  bool Wait(const typename Clock::time_point* deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (state_.exchange(kHeldWithWaiters, std::memory_order_acquire) == kFree)
        break;
      if (deadline == nullptr) {
        released_.wait(lock);
      } else if (released_.wait_until(lock, *deadline) == std::cv_status::timeout) {
        // One last try: the monitor may have been released as the time ran out.
        if (state_.exchange(kHeldWithWaiters, std::memory_order_acquire) != kFree)
          return false;
        break;
      }
    }
    BecomeOwner();
    return true;
  }

  // kFree, kHeld or kHeldWithWaiters. Acquire on taking and release on leaving order the data
  // that the monitor guards. A waiter that gave up leaves kHeldWithWaiters behind, which costs
  // the next Exit one needless notification and nothing else.
  std::atomic<std::uint32_t> state_{kFree};
  std::atomic<std::thread::id> owner_{};
  unsigned depth_ = 0;  // touched only by the owning thread

  // Only for waiting: a thread that has to wait sleeps here.
  std::mutex mutex_;
  std::condition_variable released_;
};

using Monitor = BasicMonitor<std::chrono::steady_clock>;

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
