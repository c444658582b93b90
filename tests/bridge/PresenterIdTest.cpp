/*
 * Pins down how TakePresenterId draws ids from an atomic counter: it returns the counter's value
 * and steps it on, passing over 0 when the 32-bit range wraps. TakeIds collects a run of ids, on
 * one thread or on several that share a counter.
 */
#include "bridge/PresenterId.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/Barrier.h"

namespace ORVEX::WindowsVideoControl {
namespace {

std::vector<std::uint32_t> TakeIds(std::atomic<std::uint32_t>& counter, int count) {
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < count; ++i)
    ids.push_back(TakePresenterId(counter));
  return ids;
}

TEST(PresenterIdTest, CountsFromOne) {
  std::atomic<std::uint32_t> counter{1};
  EXPECT_THAT(TakeIds(counter, 3), ::testing::ElementsAre(1u, 2u, 3u));
  EXPECT_EQ(counter.load(), 4u);
}

TEST(PresenterIdTest, WrapsAfterTheLargestIdToOneNeverZero) {
  std::atomic<std::uint32_t> counter{4294967294u};
  EXPECT_THAT(TakeIds(counter, 4), ::testing::ElementsAre(4294967294u, 4294967295u, 1u, 2u));
}

// The counter never rests at 0, where a construction on another thread would read it; one that
// was set to 0 from outside still gives 1.
TEST(PresenterIdTest, TakingTheLargestIdLeavesTheCounterAtOne) {
  std::atomic<std::uint32_t> counter{4294967295u};
  EXPECT_EQ(TakePresenterId(counter), 4294967295u);
  EXPECT_EQ(counter.load(), 1u);
  counter.store(0);
  EXPECT_EQ(TakePresenterId(counter), 1u);
  EXPECT_EQ(counter.load(), 2u);
}

// Threads released together take ids across the wrap: every id is distinct and none is 0.
TEST(PresenterIdTest, ConcurrentTakersAcrossTheWrapGetDistinctNonZeroIds) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 20000;
  // Starts at 4294967295 - 40000 = 4294927295. Of the 80000 ids, 40001 reach up to the largest
  // value and the other 39999 run from 1, whichever threads take them.
  std::atomic<std::uint32_t> counter{4294967295u - kThreads * kPerThread / 2};
  test_support::Barrier start(kThreads);
  std::vector<std::vector<std::uint32_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Each thread writes only its own element of a vector sized beforehand, so the results need
      // no lock; the joins make them visible to the main thread.
      taken[t] = TakeIds(counter, kPerThread);
    });
  }
  for (std::thread& t : threads)
    t.join();

  std::vector<std::uint32_t> all;
  for (const auto& ids : taken)
    all.insert(all.end(), ids.begin(), ids.end());
  std::sort(all.begin(), all.end());
  // Sorting puts equal ids side by side, so comparing neighbours finds any duplicate.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a duplicate id";
  EXPECT_NE(all.front(), 0u);
  EXPECT_EQ(all.back(), 4294967295u);
  EXPECT_EQ(all.front(), 1u) << "the wrap was crossed";
}

}  // namespace
}  // namespace ORVEX::WindowsVideoControl
