#include "platform/runtime/GC.h"

#include <array>
#include <atomic>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/GCTesting.h"
#include "platform/runtime/Heap.h"

namespace platform::runtime {

namespace {

// Memory pressure: an exact total and a fixed ring of the latest calls, so that reporting
// allocates nothing. Without a lock, as the runtime's own counters: a report is one atomic add to
// the total and one to the call count, whose value names the report's slot in the ring. A lock
// here would also order the threads that report (the UI thread's additions, the finaliser's
// removals) and so hide a race between them from ThreadSanitizer. The slots are relaxed: the
// history is exact for a reader that the program's own synchronisation orders after the calls it
// reads (a join, WaitForPendingFinalizers), and a reader racing with a call may see its slot old.
struct PressureRecord {
  struct Slot {
    std::atomic<testing::MemoryPressureCall::Kind> kind{testing::MemoryPressureCall::Kind::kAdd};
    std::atomic<std::int64_t> bytes{0};
  };
  std::atomic<std::int64_t> total{0};
  std::atomic<std::uint64_t> calls{0};
  // The count at the last ClearMemoryPressureCalls: the history starts there.
  std::atomic<std::uint64_t> cleared{0};
  std::array<Slot, testing::kMemoryPressureHistory> ring{};

  void Record(testing::MemoryPressureCall::Kind kind, std::int64_t bytes) {
    Slot& slot = ring[calls.fetch_add(1) % ring.size()];
    slot.kind.store(kind, std::memory_order_relaxed);
    slot.bytes.store(bytes, std::memory_order_relaxed);
    total.fetch_add(kind == testing::MemoryPressureCall::Kind::kAdd ? bytes : -bytes);
  }
  // The first call the history still holds, of `made` so far.
  std::uint64_t FirstKept(std::uint64_t made) const {
    const std::uint64_t first = cleared.load();
    return made - first > ring.size() ? made - ring.size() : first;
  }
};

PressureRecord& Pressure() {
  static PressureRecord* record = new PressureRecord;
  return *record;
}

}  // namespace

Heap& Heap::Instance() {
  static Heap* heap = [] {
    auto* h = new Heap;
    h->finalizerThread = std::thread(&GC::RunFinalizers, h);
    h->finalizerThread.detach();
    return h;
  }();
  return *heap;
}

void Heap::Unlink(Object* o) {
  if (o->heapPrev_ != nullptr)
    o->heapPrev_->heapNext_ = o->heapNext_;
  if (o->heapNext_ != nullptr)
    o->heapNext_->heapPrev_ = o->heapPrev_;
  if (head == o)
    head = o->heapNext_;
  o->heapPrev_ = o->heapNext_ = nullptr;
  o->inHeap_ = false;
  --liveCount;
  for (HandleSlot& slot : handles) {
    if (slot.target == o)
      slot.target = nullptr;
  }
}

void GC::RunFinalizers(Heap* heap) {
  std::unique_lock lock(heap->mutex);
  for (;;) {
    heap->finalizerWork.wait(lock, [heap] { return !heap->finalizerQueue.empty(); });
    Object* object = heap->finalizerQueue.front();
    heap->finalizerQueue.pop_front();
    heap->finalizerRunning = true;
    lock.unlock();
    object->Finalize();
    lock.lock();
    object->finalizerState_ = Object::FinalizerState::kRan;
    heap->finalizerRunning = false;
    ++heap->finalizersRun;
    if (heap->finalizerQueue.empty())
      heap->finalizersIdle.notify_all();
  }
}

void GC::Collect() {
  Heap& heap = Heap::Instance();
  for (;;) {
    std::vector<Object*> reclaimed;
    {
      std::lock_guard lock(heap.mutex);
      bool queued = false;
      for (Object* o = heap.head; o != nullptr; o = o->heapNext_) {
        if (o->strong_.load(std::memory_order_acquire) != 0)
          continue;
        if (o->finalizerState_ == Object::FinalizerState::kQueued)
          continue;  // f-reachable
        if (o->finalizerState_ == Object::FinalizerState::kNotRun && o->HasFinalizer() &&
            !o->finalizerSuppressed_.load()) {
          o->finalizerState_ = Object::FinalizerState::kQueued;
          heap.finalizerQueue.push_back(o);
          queued = true;
          continue;
        }
        reclaimed.push_back(o);
      }
      for (Object* o : reclaimed)
        heap.Unlink(o);
      if (queued)
        heap.finalizerWork.notify_one();
    }
    if (reclaimed.empty())
      return;
    // Deleting lets go of what the objects held; those that become unreachable by it are found
    // in the next round of this same collection.
    for (Object* o : reclaimed)
      delete o;
  }
}

void GC::WaitForPendingFinalizers() {
  Heap& heap = Heap::Instance();
  std::unique_lock lock(heap.mutex);
  heap.finalizersIdle.wait(
      lock, [&heap] { return heap.finalizerQueue.empty() && !heap.finalizerRunning; });
}

void GC::SuppressFinalize(Object* obj) noexcept {
  if (obj != nullptr)
    obj->finalizerSuppressed_.store(true);
}

namespace {

// As the runtime checks a count: positive, and on a 32-bit process no larger than a
// pointer-sized signed value holds.
void CheckPressureCount(std::int64_t bytesAllocated) {
  if (bytesAllocated <= 0)
    throw ArgumentOutOfRangeException("bytesAllocated must be positive");
  if (bytesAllocated > GC::kMaxMemoryPressureCount)
    throw ArgumentOutOfRangeException("bytesAllocated is larger than this process can address");
}

}  // namespace

void GC::AddMemoryPressure(std::int64_t bytesAllocated) {
  CheckPressureCount(bytesAllocated);
  Pressure().Record(testing::MemoryPressureCall::Kind::kAdd, bytesAllocated);
}

void GC::RemoveMemoryPressure(std::int64_t bytesAllocated) {
  CheckPressureCount(bytesAllocated);
  Pressure().Record(testing::MemoryPressureCall::Kind::kRemove, bytesAllocated);
}

namespace testing {

std::int64_t MemoryPressureTotal() {
  return Pressure().total.load();
}

std::vector<MemoryPressureCall> MemoryPressureCalls() {
  const PressureRecord& p = Pressure();
  const std::uint64_t made = p.calls.load();
  std::vector<MemoryPressureCall> calls;
  for (std::uint64_t i = p.FirstKept(made); i < made; ++i) {
    const PressureRecord::Slot& slot = p.ring[i % p.ring.size()];
    calls.push_back(
        {slot.kind.load(std::memory_order_relaxed), slot.bytes.load(std::memory_order_relaxed)});
  }
  return calls;
}

std::uint64_t MemoryPressureCallCount() {
  return Pressure().calls.load();
}

void ClearMemoryPressureCalls() {
  PressureRecord& p = Pressure();
  p.cleared.store(p.calls.load());
}

std::size_t LiveObjectCount() {
  Heap& heap = Heap::Instance();
  std::lock_guard lock(heap.mutex);
  return heap.liveCount;
}

std::size_t AllocatedHandleCount() {
  Heap& heap = Heap::Instance();
  std::lock_guard lock(heap.mutex);
  return heap.handles.size() - heap.freeHandles.size();
}

std::uint64_t FinalizersRun() {
  Heap& heap = Heap::Instance();
  std::lock_guard lock(heap.mutex);
  return heap.finalizersRun;
}

}  // namespace testing
}  // namespace platform::runtime
