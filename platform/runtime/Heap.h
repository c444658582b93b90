#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/runtime/GCHandle.h"
#include "platform/runtime/Object.h"

namespace platform::runtime {

// The collector's state, shared by Object, GC and GCHandle. Made once and never destroyed, so
// that objects and the finaliser thread may outlive static destruction.
struct Heap {
  static Heap& Instance();

  std::mutex mutex;
  // Every object not yet reclaimed, as an intrusive list (joining it allocates nothing).
  Object* head = nullptr;
  std::size_t liveCount = 0;
  // With `mutex` held: takes `o` off the list and clears the handles that name it.
  void Unlink(Object* o);

  struct HandleSlot {
    Object* target = nullptr;
    GCHandleType type = GCHandleType::WeakTrackResurrection;
    bool allocated = false;
  };
  std::vector<HandleSlot> handles;
  std::vector<std::int32_t> freeHandles;

  std::deque<Object*> finalizerQueue;
  bool finalizerRunning = false;
  std::uint64_t finalizersRun = 0;
  std::condition_variable finalizerWork;
  std::condition_variable finalizersIdle;
  std::thread finalizerThread;
};

}  // namespace platform::runtime
