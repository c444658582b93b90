#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <thread>

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "platform/runtime/Delegate.h"
#include "platform/runtime/Object.h"

namespace platform::wpf {

enum class DispatcherPriority : int { Background = 4, Normal = 9, Send = 10 };

// The work queue of one UI thread. Work is queued from any thread and runs when the UI thread
// pumps the queue (in tests the test does; in an application its frame loop does). Queued work
// keeps the object whose method it calls alive until it has run.
class Dispatcher {
 public:
  using Work = runtime::Delegate<void()>;

  // The calling thread's dispatcher, made on first use and kept for the process's life.
  static Dispatcher& CurrentDispatcher();

  // Any thread; returns at once. An empty delegate is an ArgumentException.
  void BeginInvoke(DispatcherPriority priority, Work work) ORVEX_EXCLUDES(mutex_);
  // Whether the calling thread is this dispatcher's thread.
  bool CheckAccess() const noexcept { return std::this_thread::get_id() == thread_; }

  // UI thread: runs the work queued so far, highest priority first, in order within a priority;
  // returns how many items ran. Work queued while it runs waits for the next call. If a work item
  // throws, the items after it stay queued and the exception goes on to the caller. Another
  // thread's call is an InvalidOperationException. With nothing queued it takes no lock.
  std::size_t ProcessQueue() ORVEX_EXCLUDES(mutex_);
  // Any thread.
  std::size_t PendingCount() const ORVEX_EXCLUDES(mutex_);

 private:
  Dispatcher() : thread_(std::this_thread::get_id()) {}

  struct Item {
    DispatcherPriority priority;
    Work work;
    runtime::Ref<runtime::Object> keepAlive;
  };

  const std::thread::id thread_;
  mutable orvex::base::Mutex mutex_;
  std::deque<Item> queue_ ORVEX_GUARDED_BY(mutex_);
  // The queue's length, also readable without the lock, so that an empty pump costs nothing.
  // Written under mutex_; a stale 0 only means the work runs at the next pump.
  std::atomic<std::size_t> pending_{0};
};

}  // namespace platform::wpf
