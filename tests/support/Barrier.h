#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace test_support {

// A reusable barrier for `count` threads: each arrive_and_wait returns once all have arrived at
// it. In place of std::barrier, whose waits can miss their wake-up with the Windows toolchain's
// thread library (GCC 12, winpthreads): two threads then wait at it for ever.
class Barrier {
 public:
  explicit Barrier(std::size_t count) : count_(count) {}
  Barrier(const Barrier&) = delete;
  Barrier& operator=(const Barrier&) = delete;

  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    const std::uint64_t phase = phase_;
    if (++arrived_ == count_) {
      arrived_ = 0;
      ++phase_;
      lock.unlock();
      allArrived_.notify_all();
      return;
    }
    allArrived_.wait(lock, [&] { return phase_ != phase; });
  }

 private:
  const std::size_t count_;
  std::mutex mutex_;
  std::condition_variable allArrived_;
  std::size_t arrived_ = 0;  // guarded by mutex_
  std::uint64_t phase_ = 0;  // guarded by mutex_
};

}  // namespace test_support
