#pragma once

#include <atomic>
#include <cstdint>

#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/win32/WinTypes.h"

namespace platform::d3d9 {

// Reference counting and ledger entries shared by every Direct3D and DXVA-HD stand-in object.
// Created with a count of 1 that belongs to the creator; deleted by its last Release, on the
// thread that makes it, once its ledger entry is cleared. Any thread.
//
// The count is atomic and takes no lock. AddRef is relaxed: a new reference is always made from
// one already held, so it has nothing to publish. Release is a release operation, and the last
// one then loads the count with acquire order, so the thread that deletes the object sees every
// other holder's use of it: the one edge that any reference count needs, and no other (a
// release that is not the last orders nothing).
class ComObject {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  std::uint64_t Serial() const noexcept { return serial_; }
  // Only while the caller holds a reference.
  std::uint32_t RefCount() const noexcept { return count_.load(std::memory_order_relaxed); }

 protected:
  // `identity` is the interface pointer that users of the object see.
  ComObject(const char* type, const void* identity);
  // Frees what the object holds; runs at the last Release.
  virtual ~ComObject();

  ULONG AddRefImpl();
  ULONG ReleaseImpl();

 private:
  const char* const type_;
  const void* const identity_;
  const std::uint64_t serial_;
  // On a line of its own: the render thread makes virtual calls on a back buffer for every copy,
  // reading the lines around the object's interface pointers, and a count beside them would cost
  // the UI thread's next AddRef or Release a miss to the render thread's CPU.
  alignas(64) std::atomic<std::uint32_t> count_{1};
};

}  // namespace platform::d3d9
