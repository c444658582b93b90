#include "presenters/NativeMemoryPressure.h"

#include <utility>

#include "platform/runtime/GC.h"

using platform::runtime::GC;
using platform::runtime::GCHandle;
using platform::runtime::GCHandleType;
using platform::runtime::Ref;

namespace {

// The collector takes at most GC::kMaxMemoryPressureCount per call (Int32.MaxValue in a 32-bit
// process) and throws beyond it, which in a finaliser would end the process: a larger count goes
// in as many calls as it needs, and the total stays exact.
template <void (*Call)(std::int64_t)>
void InCallsWithinTheLimit(std::int64_t bytes) {
  while (bytes > GC::kMaxMemoryPressureCount) {
    Call(GC::kMaxMemoryPressureCount);
    bytes -= GC::kMaxMemoryPressureCount;
  }
  Call(bytes);
}

}  // namespace

bool NativeMemoryPressure::Accept(std::int64_t bytes) {
  std::int64_t sum = _memoryAllocated.load();
  if (bytes <= 0)
    return sum != kRetired;
  // One atomic add, unless the finaliser has already taken the sum.
  do {
    if (sum == kRetired)
      return false;
  } while (!_memoryAllocated.compare_exchange_weak(sum, sum + bytes));
  InCallsWithinTheLimit<&GC::AddMemoryPressure>(bytes);
  return true;
}

std::int64_t NativeMemoryPressure::AllocatedBytes() const noexcept {
  const std::int64_t sum = _memoryAllocated.load();
  return sum == kRetired ? 0 : sum;
}

void NativeMemoryPressure::Finalize() {
  const std::int64_t sum = _memoryAllocated.exchange(kRetired);
  if (sum > 0)
    InCallsWithinTheLimit<&GC::RemoveMemoryPressure>(sum);
}

NativeMemoryPressureHandle::~NativeMemoryPressureHandle() {
  if (handle_.IsAllocated())
    handle_.Free();
}

Ref<NativeMemoryPressure> NativeMemoryPressureHandle::Current() const {
  if (!handle_.IsAllocated())
    return nullptr;
  Ref<platform::runtime::Object> target = handle_.Target();
  return Ref<NativeMemoryPressure>::Adopt(static_cast<NativeMemoryPressure*>(target.release()));
}

void NativeMemoryPressureHandle::Report(std::int64_t bytes) {
  // This step's reference is the only strong reference the object ever has.
  Ref<NativeMemoryPressure> held = Current();
  if (held && held->Accept(bytes))
    return;
  Renew(std::move(held), bytes);
}

void NativeMemoryPressureHandle::Renew(Ref<NativeMemoryPressure> held, std::int64_t bytes) {
  held = platform::runtime::New<NativeMemoryPressure>();
  // The replaced handle yields nothing, or an object that takes no more; free it so that none
  // leaks.
  if (handle_.IsAllocated())
    handle_.Free();
  handle_ = GCHandle::Alloc(held.get(), GCHandleType::WeakTrackResurrection);
  held->Allocated(bytes);
}
