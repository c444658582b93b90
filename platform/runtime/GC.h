#pragma once

#include <cstdint>

namespace platform::runtime {

class Object;
struct Heap;

// The garbage collector's services that the system relies on. Collect() must run while no
// thread changes the managed references that it looks at (in this model: on the UI thread).
class GC {
 public:
  // Queues unreachable objects whose finaliser has not run (and was not suppressed) for the
  // finaliser thread; reclaims unreachable objects that have none or whose finaliser has run.
  // Objects that become unreachable because a reclaimed object let go of them are handled in
  // the same collection.
  static void Collect();
  // Blocks until every finaliser queued so far has run.
  static void WaitForPendingFinalizers();
  static void SuppressFinalize(Object* obj) noexcept;

  // Exact bookkeeping of native memory reported to the collector. Allocates nothing. A count
  // must be positive and at most kMaxMemoryPressureCount, else ArgumentOutOfRangeException.
  static void AddMemoryPressure(std::int64_t bytesAllocated);
  static void RemoveMemoryPressure(std::int64_t bytesAllocated);
  // The largest count one call takes: a 32-bit process rejects what exceeds Int32.MaxValue.
  static constexpr std::int64_t kMaxMemoryPressureCount =
      sizeof(void*) == 4 ? INT32_MAX : INT64_MAX;

 private:
  friend struct Heap;
  // The one finaliser thread's loop.
  static void RunFinalizers(Heap* heap);
};

}  // namespace platform::runtime
