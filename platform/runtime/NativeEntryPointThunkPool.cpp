#if defined(_WIN32)

#include "platform/runtime/NativeEntryPointThunkPool.h"

#include <windows.h>

#include <cstring>
#include <new>

namespace platform::runtime {

NativeEntryPointThunkPool& NativeEntryPointThunkPool::Instance() {
  // Never destroyed: entry points of static objects may be released during exit.
  static auto* pool = new NativeEntryPointThunkPool;
  return *pool;
}

unsigned char* NativeEntryPointThunkPool::Acquire() {
  orvex::base::MutexLock lock(mutex_);
  if (freeSlots_.empty()) {
    void* chunk = nullptr;
    if (!failNextChunk_) {
      chunk = VirtualAlloc(nullptr, kChunkSize, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
    }
    failNextChunk_ = false;
    if (chunk == nullptr)
      throw std::bad_alloc();
    auto* bytes = static_cast<unsigned char*>(chunk);
    std::memset(bytes, kTrap, kChunkSize);
    ++chunks_;
    freeSlots_.reserve(freeSlots_.size() + kChunkSize / kSlotSize);
    // Handed out from the chunk's start, so neighbouring entry points share cache lines.
    for (std::size_t offset = kChunkSize; offset != 0; offset -= kSlotSize)
      freeSlots_.push_back(bytes + offset - kSlotSize);
  }
  unsigned char* slot = freeSlots_.back();
  freeSlots_.pop_back();
  return slot;
}

void NativeEntryPointThunkPool::Release(unsigned char* slot) noexcept {
  std::memset(slot, kTrap, kSlotSize);
  FlushInstructionCache(GetCurrentProcess(), slot, kSlotSize);
  orvex::base::MutexLock lock(mutex_);
  // Cannot throw: every chunk's slots were reserved for when the chunk was made.
  freeSlots_.push_back(slot);
}

void NativeEntryPointThunkPool::FailNextChunkForTesting() {
  orvex::base::MutexLock lock(mutex_);
  failNextChunk_ = true;
}

std::size_t NativeEntryPointThunkPool::ChunkCountForTesting() {
  orvex::base::MutexLock lock(mutex_);
  return chunks_;
}

std::size_t NativeEntryPointThunkPool::FreeSlotCountForTesting() {
  orvex::base::MutexLock lock(mutex_);
  return freeSlots_.size();
}

}  // namespace platform::runtime

#endif  // defined(_WIN32)
