#include "platform/runtime/Monitor.h"

namespace platform::runtime::monitor_detail {

void ThrowNotOwner() {
  throw SynchronizationLockException(
      "Object synchronization method was called from an unsynchronized block of code.");
}

}  // namespace platform::runtime::monitor_detail
