#include "platform/dxva2/standin/AdapterCalls.h"

#include <mutex>

namespace platform::dxva2 {

namespace {

struct CallsState {
  std::mutex mutex;
  AdapterCalls calls;  // guarded by mutex
};

CallsState& State() {
  // Never destroyed: stand-in calls may come during static destruction.
  static CallsState* state = new CallsState;
  return *state;
}

}  // namespace

AdapterCalls RecordedAdapterCalls() {
  std::lock_guard lock(State().mutex);
  return State().calls;
}

void ClearAdapterCalls() {
  std::lock_guard lock(State().mutex);
  State().calls = {};
}

void RecordAdapterCall(const std::function<void(AdapterCalls&)>& record) {
  std::lock_guard lock(State().mutex);
  record(State().calls);
}

}  // namespace platform::dxva2
