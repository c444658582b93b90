// The monitor's bounded waits: the clock is read only by a thread that has to wait, re-entry and
// timeouts hold when another thread owns the monitor, and a waiter is woken by the last Exit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/runtime/Monitor.h"

// The tests enter the monitor from lambdas and in loops, which the static analysis does not follow.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace {

using namespace std::chrono_literals;
using platform::runtime::SynchronizationLockException;

// The steady clock, counting its reads; a test can wait for the n-th read, which tells it that a
// thread has begun to wait for the monitor.
struct CountingClock {
  using duration = std::chrono::steady_clock::duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<CountingClock, duration>;
  static constexpr bool is_steady = true;

  static time_point now() {
    {
      std::lock_guard lock(mutex);
      ++reads;
    }
    read.notify_all();
    return time_point(std::chrono::steady_clock::now().time_since_epoch());
  }
  static int Reads() {
    std::lock_guard lock(mutex);
    return reads;
  }
  static void WaitForReads(int n) {
    std::unique_lock lock(mutex);
    read.wait(lock, [n] { return reads >= n; });
  }
  static void Reset() {
    std::lock_guard lock(mutex);
    reads = 0;
  }

  static inline std::mutex mutex;
  static inline std::condition_variable read;
  static inline int reads = 0;
};

using CountedMonitor = platform::runtime::BasicMonitor<CountingClock>;

// A thread that enters the monitor and holds it until told to leave.
class Holder {
 public:
  explicit Holder(CountedMonitor& monitor)
      : thread_([this, &monitor] {
          monitor.Enter();
          {
            std::lock_guard lock(mutex_);
            held_ = true;
          }
          changed_.notify_all();
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [this] { return leave_; });
          monitor.Exit();
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  ~Holder() {
    Leave();
    thread_.join();
  }
  void Leave() {
    {
      std::lock_guard lock(mutex_);
      leave_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool leave_ = false;
  std::thread thread_;  // last: it runs with the fields above
};

class MonitorWaitTest : public ::testing::Test {
 protected:
  void SetUp() override { CountingClock::Reset(); }
  CountedMonitor monitor_;
};

TEST_F(MonitorWaitTest, EnteringWithoutContentionReadsNoClock) {
  EXPECT_TRUE(monitor_.TryEnter(16ms));   // free
  EXPECT_TRUE(monitor_.TryEnter(100ms));  // re-entered
  monitor_.Enter();                       // re-entered
  monitor_.Exit();
  monitor_.Exit();
  monitor_.Exit();
  monitor_.Enter();  // free again
  monitor_.Exit();
  EXPECT_EQ(CountingClock::Reads(), 0);
}

TEST_F(MonitorWaitTest, TryEnterTimesOutWhileAnotherThreadHoldsIt) {
  Holder holder(monitor_);
  // Held for as long as the test wants: past every timeout below.
  EXPECT_FALSE(monitor_.TryEnter(0ms));  // only tries
  EXPECT_EQ(CountingClock::Reads(), 0);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(monitor_.TryEnter(16ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 16ms);
  EXPECT_GE(CountingClock::Reads(), 1);  // the deadline

  // A waiter that gave up leaves the monitor intact: it is free once the holder leaves.
  holder.Leave();
  EXPECT_TRUE(monitor_.TryEnter(10s));
  monitor_.Exit();
}

TEST_F(MonitorWaitTest, OwnerReentersWhileAnotherThreadWaitsAndTheLastExitLetsItIn) {
  monitor_.Enter();
  ASSERT_TRUE(monitor_.TryEnter(16ms));
  std::atomic<bool> otherGotIn{false};
  std::thread other([&] {
    if (monitor_.TryEnter(60s)) {
      otherGotIn = true;
      monitor_.Exit();
    }
  });
  CountingClock::WaitForReads(1);  // the other thread has computed its deadline: it waits
  // Re-entry is not held up by the waiter.
  monitor_.Enter();
  monitor_.Exit();
  monitor_.Exit();
  EXPECT_FALSE(otherGotIn.load());  // still held once
  monitor_.Exit();
  other.join();
  EXPECT_TRUE(otherGotIn.load());
}

TEST_F(MonitorWaitTest, ExitByAThreadThatDoesNotHoldItThrows) {
  EXPECT_THROW(monitor_.Exit(), SynchronizationLockException);  // free
  monitor_.Enter();
  bool threw = false;
  std::thread([&] {
    try {
      monitor_.Exit();
    } catch (const SynchronizationLockException&) {
      threw = true;
    }
  }).join();
  EXPECT_TRUE(threw);
  monitor_.Exit();  // still the owner's, once
  EXPECT_THROW(monitor_.Exit(), SynchronizationLockException);
}

}  // namespace
