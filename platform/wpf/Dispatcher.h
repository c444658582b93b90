#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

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

  // Any thread; returns at once.
  void BeginInvoke(DispatcherPriority priority, Work work);
  // Whether the calling thread is this dispatcher's thread.
  bool CheckAccess() const noexcept { return std::this_thread::get_id() == thread_; }

  // UI thread: runs the work queued so far, highest priority first, in order within a priority;
  // returns how many items ran. Work queued while it runs waits for the next call.
  std::size_t ProcessQueue();
  std::size_t PendingCount() const;

 private:
  Dispatcher() : thread_(std::this_thread::get_id()) {}

  struct Item {
    DispatcherPriority priority;
    Work work;
    runtime::Ref<runtime::Object> keepAlive;
  };

  const std::thread::id thread_;
  mutable std::mutex mutex_;
  std::deque<Item> queue_;  // guarded by mutex_
};

}  // namespace platform::wpf
