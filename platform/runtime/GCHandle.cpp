#include "platform/runtime/GCHandle.h"

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Heap.h"

namespace platform::runtime {

GCHandle GCHandle::Alloc(Object* target, GCHandleType type) {
  Heap& heap = Heap::Instance();
  std::lock_guard lock(heap.mutex);
  std::int32_t slot;
  if (!heap.freeHandles.empty()) {
    slot = heap.freeHandles.back();
    heap.freeHandles.pop_back();
  } else {
    slot = static_cast<std::int32_t>(heap.handles.size());
    heap.handles.emplace_back();
  }
  heap.handles[slot] = {target, type, true};
  GCHandle handle;
  handle.slot_ = slot;
  return handle;
}

Ref<Object> GCHandle::Target() const {
  if (slot_ < 0)
    throw InvalidOperationException("Handle is not initialized.");
  Heap& heap = Heap::Instance();
  std::lock_guard lock(heap.mutex);
  const Heap::HandleSlot& slot = heap.handles[slot_];
  Object* target = slot.target;
  if (target == nullptr)
    return nullptr;
  // A short weak handle lets go once the object is found unreachable.
  if (slot.type == GCHandleType::Weak && target->finalizerState_ != Object::FinalizerState::kNotRun)
    return nullptr;
  // Under the heap's lock, so this may revive an object that waits for or runs its finaliser.
  target->strong_.fetch_add(1, std::memory_order_relaxed);
  return Ref<Object>::Adopt(target);
}

void GCHandle::Free() {
  if (slot_ < 0)
    throw InvalidOperationException("Handle is not initialized.");
  Heap& heap = Heap::Instance();
  std::lock_guard lock(heap.mutex);
  heap.handles[slot_] = {};
  heap.freeHandles.push_back(slot_);
  slot_ = -1;
}

}  // namespace platform::runtime
