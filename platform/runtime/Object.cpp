#include "platform/runtime/Object.h"

#include "platform/runtime/Heap.h"

namespace platform::runtime {

Object::Object() {
  Heap& heap = Heap::Instance();
  std::lock_guard lock(heap.mutex);
  heapNext_ = heap.head;
  if (heap.head != nullptr)
    heap.head->heapPrev_ = this;
  heap.head = this;
  ++heap.liveCount;
  inHeap_ = true;
}

// The collector unlinks the objects it reclaims before it deletes them; an object whose
// derived constructor threw is still linked and leaves the list here.
Object::~Object() {
  if (!inHeap_)
    return;
  Heap& heap = Heap::Instance();
  std::lock_guard lock(heap.mutex);
  heap.Unlink(this);
}

void Object::Retain() noexcept {
  std::int32_t count = strong_.load(std::memory_order_relaxed);
  while (count > 0) {
    if (strong_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed))
      return;
  }
  // From 0 the object may be under a collection's eye: take the count under its lock.
  std::lock_guard lock(Heap::Instance().mutex);
  strong_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace platform::runtime
