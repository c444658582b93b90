#pragma once

#include <cstddef>
#include <vector>

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"

namespace platform::runtime {

// The memory that the native entry points' code lives in: on 32-bit Windows our own thunks, on
// Linux libffi's closures. No page of it is ever writable and executable at once. A slot is
// written while its page is writable and not executable, then made read-and-execute before
// anyone can call it; a released slot is made writable again and filled with int3 traps, and it
// stays so (not executable) until the next Acquire. Each slot is a page of its own, so that a
// slot's protection changes never touch a neighbouring entry point that a renderer thread may be
// calling at that very moment. Chunks are never given back: a process keeps about as many entry
// points as it ever had at once.
//
// Can be called from any thread.
class NativeEntryPointThunkPool {
 public:
  static constexpr unsigned char kTrap = 0xCC;  // int3

  // Writes an entry point's code into `slot` (`size` writable bytes, filled with traps), which
  // runs from that same address once the slot is read-and-execute. False: the code cannot be
  // made.
  using Writer = bool (*)(unsigned char* slot, std::size_t size, void* context);

  static NativeEntryPointThunkPool& Instance();

  // One page: the bytes a slot offers and the unit of its protection.
  std::size_t SlotSize() const noexcept { return pageSize_; }

  // A slot that `write` has filled, read-and-execute and ready to be called. Throws
  // std::bad_alloc when no memory can be had, when `write` fails or when the slot cannot be made
  // executable; the slot is then trapped and free again.
  unsigned char* Acquire(Writer write, void* context) ORVEX_EXCLUDES(mutex_);
  // Fills the slot with traps, not executable, and keeps it for the next Acquire. A slot whose
  // page cannot be made writable again keeps its code, read-and-execute, and is never reused.
  void Release(unsigned char* slot) noexcept ORVEX_EXCLUDES(mutex_);

  // The next chunk this pool reserves fails as the allocation fails when memory is exhausted.
  void FailNextChunkForTesting() ORVEX_EXCLUDES(mutex_);
  // The next change of a slot's protection fails as the system call does when it cannot split
  // a mapping or commit its page.
  void FailNextProtectionChangeForTesting() ORVEX_EXCLUDES(mutex_);
  std::size_t ChunkCountForTesting() ORVEX_EXCLUDES(mutex_);
  std::size_t FreeSlotCountForTesting() ORVEX_EXCLUDES(mutex_);
  std::size_t RetiredSlotCountForTesting() ORVEX_EXCLUDES(mutex_);

 private:
  NativeEntryPointThunkPool();

  enum class Protection { kWritable, kExecutable };
  // Changes the protection of one slot's page; false when the system refuses.
  bool Protect(unsigned char* slot, Protection protection) ORVEX_EXCLUDES(mutex_);
  void FillWithTraps(unsigned char* slot) const noexcept;

  const std::size_t pageSize_;
  const std::size_t chunkSize_;  // on Windows the allocation granularity
  orvex::base::Mutex mutex_;
  std::vector<unsigned char*> freeSlots_ ORVEX_GUARDED_BY(mutex_);
  std::size_t chunks_ ORVEX_GUARDED_BY(mutex_) = 0;
  std::size_t retired_ ORVEX_GUARDED_BY(mutex_) = 0;
  bool failNextChunk_ ORVEX_GUARDED_BY(mutex_) = false;
  bool failNextProtection_ ORVEX_GUARDED_BY(mutex_) = false;
};

}  // namespace platform::runtime
