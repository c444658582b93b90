#include "presenters/NativeMemoryPressure.h"

#include "platform/runtime/GC.h"

using platform::runtime::GC;
using platform::runtime::GCHandle;
using platform::runtime::GCHandleType;
using platform::runtime::Ref;

void NativeMemoryPressure::Allocated(std::int64_t bytes) {
  if (bytes <= 0)
    return;
  _memoryAllocated.fetch_add(bytes);
  GC::AddMemoryPressure(bytes);
}

void NativeMemoryPressure::Finalize() {
  // Bytes added after the exchange stay counted by the collector.
  const std::int64_t sum = _memoryAllocated.exchange(0);
  if (sum > 0)
    GC::RemoveMemoryPressure(sum);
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
  if (!held) {
    held = platform::runtime::New<NativeMemoryPressure>();
    // The replaced handle yields nothing any more; free it so that none leaks.
    if (handle_.IsAllocated())
      handle_.Free();
    handle_ = GCHandle::Alloc(held.get(), GCHandleType::WeakTrackResurrection);
  }
  held->Allocated(bytes);
}
