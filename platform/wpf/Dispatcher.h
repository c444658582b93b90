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

// The platform's priorities, in its order (higher runs first); Loaded is the one at which
// elements' Loaded and Unloaded events are raised, below layout and rendering (Render) and below
// ordinary work (Normal).
enum class DispatcherPriority : int {
  Background = 4,
  Input = 5,
  Loaded = 6,
  Render = 7,
  DataBind = 8,
  Normal = 9,
  Send = 10
};

// The work queue of one UI thread. Work is queued from any thread and runs when the UI thread
// pumps the queue (in tests the test does; in an application its frame loop does). Queued work
// keeps the object whose method it calls alive until it has run.
//
// A dispatcher can be shut down, once, for good: the work still queued is dropped unrun (with the
// references that kept its objects alive), work queued afterwards is dropped at once (the
// platform hands back an aborted operation), and the thread's frame clock keeps no subscriber
// (its composition goes away with it). So once it has shut down no element's Unloaded is raised.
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

  // UI thread (another thread's call is an InvalidOperationException; the platform would wait
  // for the dispatcher thread instead): shuts the dispatcher down, as above. A second call does
  // nothing.
  void InvokeShutdown() ORVEX_EXCLUDES(mutex_);
  // Any thread.
  bool HasShutdownStarted() const noexcept { return shutDown_.load(); }
  bool HasShutdownFinished() const noexcept { return shutDownFinished_.load(); }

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
  // Set once, by InvokeShutdown; read by BeginInvoke on any thread under mutex_ (so that no work
  // slips into a queue that was already emptied) and without it by HasShutdownStarted.
  std::atomic<bool> shutDown_{false};
  std::atomic<bool> shutDownFinished_{false};
};

}  // namespace platform::wpf
