#include "platform/runtime/GC.h"

#include <array>
#include <atomic>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/GCTesting.h"
#include "platform/runtime/Heap.h"

namespace platform::runtime {

namespace {

// Memory pressure: an exact total and a fixed ring of the latest calls, so that reporting
// allocates nothing.
struct PressureRecord {
  std::atomic<std::int64_t> total{0};
  std::mutex mutex;
  std::array<testing::MemoryPressureCall, testing::kMemoryPressureHistory> ring{};
  std::uint64_t calls = 0;      // guarded by mutex
  std::uint64_t firstKept = 0;  // guarded by mutex

  void Record(testing::MemoryPressureCall::Kind kind, std::int64_t bytes) {
    std::lock_guard lock(mutex);
    ring[calls % ring.size()] = {kind, bytes};
    ++calls;
    if (calls - firstKept > ring.size())
      firstKept = calls - ring.size();
    total.fetch_add(kind == testing::MemoryPressureCall::Kind::kAdd ? bytes : -bytes);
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
  PressureRecord& p = Pressure();
  std::lock_guard lock(p.mutex);
  std::vector<MemoryPressureCall> calls;
  for (std::uint64_t i = p.firstKept; i < p.calls; ++i)
    calls.push_back(p.ring[i % p.ring.size()]);
  return calls;
}

std::uint64_t MemoryPressureCallCount() {
  PressureRecord& p = Pressure();
  std::lock_guard lock(p.mutex);
  return p.calls;
}

void ClearMemoryPressureCalls() {
  PressureRecord& p = Pressure();
  std::lock_guard lock(p.mutex);
  p.firstKept = p.calls;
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
