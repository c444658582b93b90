#include "base/ThreadChecker.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using orvex::base::ThreadChecker;

TEST(ThreadCheckerTest, KnowsTheThreadThatMadeItAndTheThreadItIsRebound) {
  ThreadChecker checker;
  EXPECT_TRUE(checker.CalledOnValidThread());
  bool onOther = true;
  std::thread([&] { onOther = checker.CalledOnValidThread(); }).join();
  EXPECT_FALSE(onOther);

  std::thread([&] {
    checker.Rebind();
    onOther = checker.CalledOnValidThread();
  }).join();
  EXPECT_TRUE(onOther);
  EXPECT_FALSE(checker.CalledOnValidThread());
}

// The entry-point check: a call on the checker's own thread goes on; a call from another thread
// ends the process where the checks are compiled in, and goes on unchecked elsewhere.
TEST(ThreadCheckerDeathTest, AnEntryPointOnAnotherThreadEndsTheProcessWhereChecksAreOn) {
  ThreadChecker checker;
  ORVEX_ASSERT_ON_THREAD(checker);
  auto fromAnotherThread = [&] { std::thread([&] { ORVEX_ASSERT_ON_THREAD(checker); }).join(); };
#if ORVEX_THREAD_CHECKS
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(fromAnotherThread(), "called on a thread other than its own");
#else
  fromAnotherThread();
#endif
}

}  // namespace
