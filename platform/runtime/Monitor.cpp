#include "platform/runtime/Monitor.h"

#include <atomic>

#include "platform/runtime/TimedWaits.h"

namespace platform::runtime::monitor_detail {

void ThrowNotOwner() {
  throw SynchronizationLockException(
      "Object synchronization method was called from an unsynchronized block of code.");
}

}  // namespace platform::runtime::monitor_detail

namespace platform::runtime::testing {

namespace {
// Set by a test before its threads start; read only by a wait that is about to sleep.
std::atomic<bool> expireAtOnce{false};
}  // namespace

void SetTimedWaitsExpireAtOnce(bool on) noexcept {
  expireAtOnce.store(on);
}
bool TimedWaitsExpireAtOnce() noexcept {
  return expireAtOnce.load();
}

}  // namespace platform::runtime::testing
