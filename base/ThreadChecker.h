#pragma once

#include <atomic>
#include <thread>

#include "base/ThreadAnnotations.h"

namespace orvex::base {

// A capability for data confined to one thread (the UI thread, say): fields are
// ORVEX_GUARDED_BY(checker), and a function that runs on that thread asserts it once with
// ORVEX_ASSERT_ON_THREAD(checker), so Clang's analysis proves that no other path touches them.
// Bound to the thread that makes it; rebinding is for objects handed to another thread whole.
class ORVEX_CAPABILITY("thread") ThreadChecker {
 public:
  ThreadChecker() noexcept : thread_(std::this_thread::get_id()) {}
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

  // Any thread.
  bool CalledOnValidThread() const noexcept { return std::this_thread::get_id() == thread_.load(); }
  // Tells the analysis that the caller runs on the checker's thread; the caller has checked it
  // (or its contract guarantees it).
  void AssertHeld() const noexcept ORVEX_ASSERT_CAPABILITY(this) {}
  void Rebind() noexcept { thread_.store(std::this_thread::get_id()); }

 private:
  // Read by any thread's check, written only by Rebind.
  std::atomic<std::thread::id> thread_;
};

}  // namespace orvex::base
