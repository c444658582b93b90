/*
 * Checks with real threads that the monitor lets its owner enter again, that a timed attempt waits
 * its full time before giving up, and that two threads are never inside together.
 */
#include "platform/runtime/Monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// These tests enter the monitor re-entrantly and inside lambdas, which the static analysis does
// not follow.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace {

using platform::runtime::Monitor;
using namespace std::chrono_literals;

TEST(MonitorTest, IsReentrantForItsOwner) {
  Monitor monitor;
  monitor.Enter();
  ASSERT_TRUE(monitor.TryEnter(0ms));
  monitor.Enter();
  monitor.Exit();
  monitor.Exit();
  // Still held once: another thread cannot get in.
  bool other = true;
  // Probed from another thread, since the owner would simply re-enter. Three entries less two
  // exits leave the monitor held once.
  std::thread([&] { other = monitor.TryEnter(5ms); }).join();
  EXPECT_FALSE(other);
  monitor.Exit();
  std::thread([&] {
    other = monitor.TryEnter(5ms);
    if (other)
      monitor.Exit();
  }).join();
  EXPECT_TRUE(other);
}

TEST(MonitorTest, TryEnterWaitsAtMostItsTimeAndGetsInOnceReleased) {
  Monitor monitor;
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    monitor.Enter();
    held = true;
    while (!release)
      std::this_thread::yield();
    monitor.Exit();
  });
  // Without this wait the main thread could get in before the holder, and the timed attempt below
  // would succeed.
  while (!held)
    std::this_thread::yield();

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(monitor.TryEnter(20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

  release = true;
  // The ten seconds are only an upper limit: the call returns once the holder has left.
  EXPECT_TRUE(monitor.TryEnter(10s));
  monitor.Exit();
  holder.join();
}

TEST(MonitorTest, GivesMutualExclusion) {
  Monitor monitor;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // Alternates the scoped lock with timed attempts so that both exclude each other. The
        // counter is a plain int, so overlapping increments could be lost and the total fall short
        // of 4 * 2000 = 8000.
        if (i % 2 == 0) {
          platform::runtime::MonitorLock lock(monitor);
          ++counter;
        } else {
          while (!monitor.TryEnter(1ms)) {
          }
          ++counter;
          monitor.Exit();
        }
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(counter, 8000);
}

}  // namespace
