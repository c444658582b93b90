#pragma once

#include <atomic>
#include <cstdint>

#include "platform/d3d9/ObjectLedger.h"
#include "platform/win32/WinTypes.h"

namespace platform::d3d9 {

// Reference counting and ledger entries shared by every Direct3D and DXVA-HD stand-in object.
// Created with a count of 1 that belongs to the creator.
class ComObject {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  std::uint64_t Serial() const noexcept { return serial_; }
  std::uint32_t RefCount() const noexcept { return count_.load(); }

 protected:
  // `identity` is the interface pointer that users of the object see.
  ComObject(const char* type, const void* identity);
  virtual ~ComObject();

  win32::ULONG AddRefImpl();
  win32::ULONG ReleaseImpl();
  // Frees what the object holds when its count reaches 0; the object itself stays as a
  // tombstone in the ledger.
  virtual void OnFinalRelease() {}

 private:
  friend class ObjectLedger;
  const char* const type_;
  const void* const identity_;
  std::atomic<std::uint32_t> count_{1};
  std::atomic<bool> destroyed_{false};
  std::uint64_t serial_;
};

}  // namespace platform::d3d9
