#pragma once

#include <mutex>

#include "base/ThreadAnnotations.h"

namespace orvex::base {

// A plain mutex that Clang's thread-safety analysis knows as a capability, so that fields can
// be ORVEX_GUARDED_BY it. BasicLockable, so std::condition_variable_any can wait on it directly.
class ORVEX_CAPABILITY("mutex") Mutex {
 public:
  void lock() ORVEX_ACQUIRE() { mutex_.lock(); }
  void unlock() ORVEX_RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

class ORVEX_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ORVEX_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() ORVEX_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace orvex::base
