#include "platform/runtime/NativeEntryPointThunkPool.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>

namespace platform::runtime {

namespace {

#if defined(_WIN32)
SYSTEM_INFO SystemInfo() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info;
}

std::size_t PageSize() {
  return SystemInfo().dwPageSize;
}
std::size_t ChunkSize() {
  return SystemInfo().dwAllocationGranularity;
}

// Fresh memory, readable and writable, never executable.
void* AllocateChunk(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

bool ChangeProtection(void* page, std::size_t size, bool executable) {
  DWORD old = 0;
  if (!VirtualProtect(page, size, executable ? PAGE_EXECUTE_READ : PAGE_READWRITE, &old))
    return false;
  if (executable)
    FlushInstructionCache(GetCurrentProcess(), page, size);
  return true;
}
#else
std::size_t PageSize() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
// Sixteen pages at a time, as the Windows build's allocation granularity gives.
std::size_t ChunkSize() {
  return std::max<std::size_t>(64 * 1024, PageSize());
}

void* AllocateChunk(std::size_t size) {
  void* chunk = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return chunk == MAP_FAILED ? nullptr : chunk;
}

bool ChangeProtection(void* page, std::size_t size, bool executable) {
  if (mprotect(page, size, executable ? PROT_READ | PROT_EXEC : PROT_READ | PROT_WRITE) != 0)
    return false;
  if (executable) {
    auto* begin = static_cast<char*>(page);
    __builtin___clear_cache(begin, begin + size);
  }
  return true;
}
#endif

}  // namespace

NativeEntryPointThunkPool::NativeEntryPointThunkPool()
    : pageSize_(PageSize()), chunkSize_(ChunkSize()) {}

NativeEntryPointThunkPool& NativeEntryPointThunkPool::Instance() {
  // Never destroyed: entry points of static objects may be released during exit.
  static auto* pool = new NativeEntryPointThunkPool;
  return *pool;
}

void NativeEntryPointThunkPool::FillWithTraps(unsigned char* slot) const noexcept {
  std::memset(slot, kTrap, pageSize_);
}

bool NativeEntryPointThunkPool::Protect(unsigned char* slot, Protection protection) {
  {
    orvex::base::MutexLock lock(mutex_);
    if (failNextProtection_) {
      failNextProtection_ = false;
      return false;
    }
  }
  return ChangeProtection(slot, pageSize_, protection == Protection::kExecutable);
}

unsigned char* NativeEntryPointThunkPool::Acquire(Writer write, void* context) {
  unsigned char* slot = nullptr;
  {
    orvex::base::MutexLock lock(mutex_);
    if (freeSlots_.empty()) {
      void* chunk = failNextChunk_ ? nullptr : AllocateChunk(chunkSize_);
      failNextChunk_ = false;
      if (chunk == nullptr)
        throw std::bad_alloc();
      auto* bytes = static_cast<unsigned char*>(chunk);
      std::memset(bytes, kTrap, chunkSize_);
      ++chunks_;
      freeSlots_.reserve(freeSlots_.size() + chunkSize_ / pageSize_);
      // Handed out from the chunk's start.
      for (std::size_t offset = chunkSize_; offset != 0; offset -= pageSize_)
        freeSlots_.push_back(bytes + offset - pageSize_);
    }
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  }
  // A free slot is writable and not executable: it is written here, where no other thread can
  // reach it yet, and becomes executable only once complete.
  if (write(slot, pageSize_, context) && Protect(slot, Protection::kExecutable))
    return slot;
  FillWithTraps(slot);
  {
    orvex::base::MutexLock lock(mutex_);
    freeSlots_.push_back(slot);
  }
  throw std::bad_alloc();
}

void NativeEntryPointThunkPool::Release(unsigned char* slot) noexcept {
  if (!Protect(slot, Protection::kWritable)) {
    // Left as it is, read-and-execute: still never writable and executable at once.
    orvex::base::MutexLock lock(mutex_);
    ++retired_;
    return;
  }
  FillWithTraps(slot);
  orvex::base::MutexLock lock(mutex_);
  // Cannot throw: every chunk's slots were reserved for when the chunk was made.
  freeSlots_.push_back(slot);
}

void NativeEntryPointThunkPool::FailNextChunkForTesting() {
  orvex::base::MutexLock lock(mutex_);
  failNextChunk_ = true;
}

void NativeEntryPointThunkPool::FailNextProtectionChangeForTesting() {
  orvex::base::MutexLock lock(mutex_);
  failNextProtection_ = true;
}

std::size_t NativeEntryPointThunkPool::ChunkCountForTesting() {
  orvex::base::MutexLock lock(mutex_);
  return chunks_;
}

std::size_t NativeEntryPointThunkPool::FreeSlotCountForTesting() {
  orvex::base::MutexLock lock(mutex_);
  return freeSlots_.size();
}

std::size_t NativeEntryPointThunkPool::RetiredSlotCountForTesting() {
  orvex::base::MutexLock lock(mutex_);
  return retired_;
}

}  // namespace platform::runtime
