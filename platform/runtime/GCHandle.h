#pragma once

#include <cstdint>

#include "platform/runtime/Object.h"

namespace platform::runtime {

enum class GCHandleType : std::int32_t { Weak = 0, WeakTrackResurrection = 1 };

// A handle to a managed object that does not keep it alive. A WeakTrackResurrection handle
// yields its object until the collector reclaims it, also while the object waits for or runs
// its finaliser. A value type, like the platform's: copies name the same handle, and Free()
// must be called once.
class GCHandle {
 public:
  GCHandle() noexcept = default;

  static GCHandle Alloc(Object* target, GCHandleType type);
  bool IsAllocated() const noexcept { return slot_ >= 0; }
  // A new strong reference to the object, or null once it has been reclaimed.
  Ref<Object> Target() const;
  void Free();

 private:
  std::int32_t slot_ = -1;
};

}  // namespace platform::runtime
