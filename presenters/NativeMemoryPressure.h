#pragma once

#include <atomic>
#include <cstdint>

#include "base/Compiler.h"
#include "platform/runtime/GCHandle.h"
#include "platform/runtime/Object.h"

// Reports the native memory of attached surfaces to the garbage collector. A presenter holds
// its accounting object only through a weak handle, so the object is garbage as soon as a report
// has been made; its finaliser withdraws everything reported through it in one call.
class NativeMemoryPressure final : public platform::runtime::Object {
 public:
  NativeMemoryPressure() = default;

  // UI thread. Adds a positive count to the sum and reports it (in more than one call where it
  // exceeds what one call takes); 0 or less does nothing. Allocates nothing.
  void Allocated(std::int64_t bytes) { Accept(bytes); }
  // As Allocated, but an object whose finaliser has taken its sum accepts nothing more and says
  // so: bytes added after the withdrawal would stay counted for ever.
  bool Accept(std::int64_t bytes);

  // Bytes reported through this object and not withdrawn.
  std::int64_t AllocatedBytes() const noexcept;

 protected:
  // Finaliser thread. Takes the whole sum and withdraws it: in one call, or in as many as the
  // collector's limit per call needs.
  void Finalize() override;
  bool HasFinalizer() const noexcept override { return true; }

 private:
  // Added to by the UI thread while the finaliser thread may take it: one atomic 64-bit value.
  // The finaliser leaves kRetired in it.
  static constexpr std::int64_t kRetired = INT64_MIN;
  std::atomic<std::int64_t> _memoryAllocated{0};
};

// A presenter's `_memoryPressure`: the weak handle to its current accounting object and the
// report step. UI thread only.
class NativeMemoryPressureHandle {
 public:
  NativeMemoryPressureHandle() = default;
  NativeMemoryPressureHandle(const NativeMemoryPressureHandle&) = delete;
  NativeMemoryPressureHandle& operator=(const NativeMemoryPressureHandle&) = delete;
  ~NativeMemoryPressureHandle();

  // The report step: the object the handle yields, or a new one behind a new handle when the
  // handle was never allocated, its object is gone or it has been finalised; then
  // Allocated(bytes) on it.
  void Report(std::int64_t bytes);

  bool IsAllocated() const noexcept { return handle_.IsAllocated(); }
  // The object the handle yields now, for tests.
  platform::runtime::Ref<NativeMemoryPressure> Current() const;

 private:
  // The report step's rare part: a new object behind a new handle, then Allocated(bytes) on it;
  // `held` is what the handle yielded, let go of once the new object is made.
  ORVEX_NOINLINE ORVEX_COLD void Renew(platform::runtime::Ref<NativeMemoryPressure> held,
                                       std::int64_t bytes);

  platform::runtime::GCHandle handle_;
};
