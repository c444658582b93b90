#pragma once

// Executable memory for the native entry points of 32-bit Windows, where there is no libffi.
#if defined(_WIN32)

#include <cstddef>
#include <vector>

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"

namespace platform::runtime {

// Fixed-size slots of code carved from VirtualAlloc'd memory that is readable, writable and
// executable, as a runtime's marshaller keeps its thunks. A free slot is filled with int3 traps,
// so a call through an entry point that was released stops at once instead of running whatever
// comes next. Chunks are never given back: a process keeps about as many entry points as it
// ever had at once.
//
// Can be called from any thread.
class NativeEntryPointThunkPool {
 public:
  static constexpr std::size_t kSlotSize = 16;
  static constexpr unsigned char kTrap = 0xCC;  // int3

  static NativeEntryPointThunkPool& Instance();

  // A slot of kSlotSize trap bytes; throws std::bad_alloc when no memory can be had.
  unsigned char* Acquire() ORVEX_EXCLUDES(mutex_);
  // Fills the slot with traps and keeps it for the next Acquire.
  void Release(unsigned char* slot) noexcept ORVEX_EXCLUDES(mutex_);

  // The next chunk this pool reserves fails as VirtualAlloc fails when memory is exhausted.
  void FailNextChunkForTesting() ORVEX_EXCLUDES(mutex_);
  std::size_t ChunkCountForTesting() ORVEX_EXCLUDES(mutex_);
  std::size_t FreeSlotCountForTesting() ORVEX_EXCLUDES(mutex_);

 private:
  static constexpr std::size_t kChunkSize = 64 * 1024;  // the allocation granularity

  orvex::base::Mutex mutex_;
  std::vector<unsigned char*> freeSlots_ ORVEX_GUARDED_BY(mutex_);
  std::size_t chunks_ ORVEX_GUARDED_BY(mutex_) = 0;
  bool failNextChunk_ ORVEX_GUARDED_BY(mutex_) = false;
};

}  // namespace platform::runtime

#endif  // defined(_WIN32)
