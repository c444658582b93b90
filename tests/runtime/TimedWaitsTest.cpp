/*
 * Checks that timed waits on a monitor and on an image give up without waiting once the test
 * switch is on, and still succeed when nothing holds them. Each test lets another thread take the
 * hold, sees the attempt fail, has the hold released and tries again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/runtime/Monitor.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/TimedWaits.h"
#include "platform/wpf/D3DImage.h"

namespace {

using platform::runtime::testing::SetTimedWaitsExpireAtOnce;
using namespace std::chrono_literals;

// With the switch on, a wait for something held elsewhere gives up at once: an hour's timeout
// that really waited would run into the test's own time limit.
class TimedWaitsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTimedWaitsExpireAtOnce(true); }
  void TearDown() override { SetTimedWaitsExpireAtOnce(false); }
};

TEST_F(TimedWaitsTest, MonitorHeldElsewhereTimesOutAtOnceAndAFreeOneIsTaken) {
  platform::runtime::Monitor monitor;
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    monitor.Enter();
    // Signalled only after Enter, so the TryEnter below is sure to meet a held monitor.
    held.set_value();
    release.get_future().wait();
    monitor.Exit();
  });
  held.get_future().wait();
  EXPECT_FALSE(monitor.TryEnter(std::chrono::hours(1)));
  release.set_value();
  holder.join();
  // Exit may only follow a successful TryEnter, hence a branch instead of a plain expectation.
  if (monitor.TryEnter(std::chrono::hours(1)))
    monitor.Exit();
  else
    ADD_FAILURE() << "a free monitor was not taken";
}

TEST_F(TimedWaitsTest, ImageHeldForACopyFailsTryLockAtOnce) {
  auto image = platform::runtime::New<platform::wpf::D3DImage>(96.0, 96.0);
  // The join guarantees that the hold is in place before TryLock, and it outlasts the thread that
  // took it.
  std::thread([&] { image->HoldForCopy(); }).join();
  EXPECT_FALSE(image->TryLock(platform::wpf::Duration(std::chrono::hours(1))));
  image->Unlock();
  std::thread([&] { image->ReleaseCopy(); }).join();
  EXPECT_TRUE(image->TryLock(platform::wpf::Duration(std::chrono::hours(1))));
  image->Unlock();
}

}  // namespace
