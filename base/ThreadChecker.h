#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/ThreadAnnotations.h"

// Whether ORVEX_ASSERT_ON_THREAD checks the thread: in builds without NDEBUG and in sanitizer
// builds; elsewhere it only tells the analysis, and costs nothing.
#if !defined(ORVEX_THREAD_CHECKS)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVEX_THREAD_CHECKS 1
#endif
#endif
#if !defined(ORVEX_THREAD_CHECKS) && \
    (!defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define ORVEX_THREAD_CHECKS 1
#endif
#if !defined(ORVEX_THREAD_CHECKS)
#define ORVEX_THREAD_CHECKS 0
#endif
#endif

namespace orvex::base {

// A capability for data confined to one thread (the UI thread, say): fields are
// ORVEX_GUARDED_BY(checker), helpers that touch them ORVEX_REQUIRES(checker), and each entry point
// that runs on that thread asserts it once with ORVEX_ASSERT_ON_THREAD(checker), so Clang's
// analysis proves that no other path touches them.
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
  // Ends the process, with a line on stderr, unless the caller runs on the checker's thread.
  void AssertOnThread(const char* where) const noexcept ORVEX_ASSERT_CAPABILITY(this) {
    if (!CalledOnValidThread()) [[unlikely]] {
      std::fprintf(stderr, "%s: called on a thread other than its own\n", where);
      std::abort();
    }
  }
  void Rebind() noexcept { thread_.store(std::this_thread::get_id()); }

 private:
  // Read by any thread's check, written only by Rebind.
  std::atomic<std::thread::id> thread_;
};

}  // namespace orvex::base

// At an entry point that runs on `checker`'s thread: checks it where ORVEX_THREAD_CHECKS is set,
// and gives the analysis the capability in every build.
#if ORVEX_THREAD_CHECKS
#define ORVEX_ASSERT_ON_THREAD(checker) (checker).AssertOnThread(__func__)
#else
#define ORVEX_ASSERT_ON_THREAD(checker) (checker).AssertHeld()
#endif
