#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "platform/runtime/NativeEntryPoint.h"
#include "platform/runtime/NativeEntryPointThunkPool.h"
#include "tests/support/MemoryMap.h"

namespace {

using platform::runtime::Delegate;
using platform::runtime::NativeEntryPointThunkPool;
using platform::runtime::UnmanagedDelegate;
using test_support::Describe;
using test_support::ReadMemoryMap;
using test_support::RegionOf;
using test_support::WritableAndExecutable;

#if defined(__i386__)
#define TEST_STDCALL __attribute__((stdcall))
#else
#define TEST_STDCALL
#endif

struct Counter {
  int calls = 0;
  void OnCall() { ++calls; }
};

using Entry = UnmanagedDelegate<void()>;

std::unique_ptr<Entry> MakeEntry(Counter& counter) {
  return std::make_unique<Entry>(Delegate<void()>::Bind<&Counter::OnCall>(&counter));
}

void Call(const Entry& entry) {
  reinterpret_cast<void(TEST_STDCALL*)()>(entry.FunctionPointer())();
}

const unsigned char* CodeOf(const Entry& entry) {
  return static_cast<const unsigned char*>(entry.FunctionPointer());
}

// What the memory map says of the page that holds `code`: "r-x", "rw-", ...
std::string ProtectionOf(const void* code) {
  const auto region = RegionOf(ReadMemoryMap(), code);
  if (!region)
    return "unmapped";
  return std::string(region->readable ? "r" : "-") + (region->writable ? "w" : "-") +
         (region->executable ? "x" : "-");
}

void ExpectNoWritableCode() {
  const auto found = WritableAndExecutable(ReadMemoryMap());
  EXPECT_TRUE(found.empty()) << "writable and executable:\n" << Describe(found);
}

TEST(NativeEntryPointProtectionTest, CodeIsExecutableWhileHeldAndTrappedNotExecutableOnceReleased) {
  auto& pool = NativeEntryPointThunkPool::Instance();
  Counter counter;
  const unsigned char* code = nullptr;
  {
    auto entry = MakeEntry(counter);
    code = CodeOf(*entry);
    EXPECT_EQ(ProtectionOf(code), "r-x");
    Call(*entry);
    EXPECT_EQ(counter.calls, 1);
    ExpectNoWritableCode();
  }
  // The pool keeps the page: writable again, not executable, and full of traps.
  EXPECT_EQ(ProtectionOf(code), "rw-");
  for (std::size_t i = 0; i < pool.SlotSize(); ++i)
    ASSERT_EQ(code[i], NativeEntryPointThunkPool::kTrap) << "byte " << i;
  ExpectNoWritableCode();
}

TEST(NativeEntryPointProtectionTest, ChangingOneSlotLeavesItsNeighboursCallable) {
  Counter counter;
  // Slots taken one after another come from the same chunk, side by side: `held` has
  // neighbours on both sides.
  std::vector<std::unique_ptr<Entry>> neighbours;
  for (int i = 0; i < 2; ++i)
    neighbours.push_back(MakeEntry(counter));
  auto held = MakeEntry(counter);
  for (int i = 0; i < 2; ++i)
    neighbours.push_back(MakeEntry(counter));
  for (auto& neighbour : neighbours) {
    const unsigned char* code = CodeOf(*neighbour);
    neighbour.reset();
    EXPECT_EQ(ProtectionOf(code), "rw-");
    // Another thread may be calling `held` right now: its page never stops being executable.
    ASSERT_EQ(ProtectionOf(CodeOf(*held)), "r-x");
    Call(*held);
  }
  EXPECT_EQ(counter.calls, 4);
}

// Where a protection change fails, and what the pool must have done about it.
struct ProtectionFailureCase {
  const char* name;
  bool duringRelease;  // else while making a new entry point executable
};

class NativeEntryPointProtectionFailureTest
    : public ::testing::TestWithParam<ProtectionFailureCase> {};

TEST_P(NativeEntryPointProtectionFailureTest, NothingIsLeftWritableAndExecutableAndTheNextWorks) {
  auto& pool = NativeEntryPointThunkPool::Instance();
  Counter counter;
  MakeEntry(counter).reset();  // at least one free slot
  const std::size_t free = pool.FreeSlotCountForTesting();
  const std::size_t retired = pool.RetiredSlotCountForTesting();

  const unsigned char* failed = nullptr;
  if (GetParam().duringRelease) {
    auto entry = MakeEntry(counter);
    failed = CodeOf(*entry);
    pool.FailNextProtectionChangeForTesting();
    entry.reset();
    // The slot keeps its code, read-and-execute, and is never handed out again.
    EXPECT_EQ(pool.RetiredSlotCountForTesting(), retired + 1);
    EXPECT_EQ(pool.FreeSlotCountForTesting(), free - 1);
    EXPECT_EQ(ProtectionOf(failed), "r-x");
  } else {
    pool.FailNextProtectionChangeForTesting();
    EXPECT_THROW(MakeEntry(counter), std::bad_alloc);
    // The slot went back trapped and free.
    EXPECT_EQ(pool.FreeSlotCountForTesting(), free);
    EXPECT_EQ(pool.RetiredSlotCountForTesting(), retired);
  }
  ExpectNoWritableCode();

  // Only that one change failed.
  auto next = MakeEntry(counter);
  EXPECT_NE(CodeOf(*next), failed);
  EXPECT_EQ(ProtectionOf(CodeOf(*next)), "r-x");
  Call(*next);
  EXPECT_EQ(counter.calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, NativeEntryPointProtectionFailureTest,
                         ::testing::Values(ProtectionFailureCase{"MakingExecutable", false},
                                           ProtectionFailureCase{"Releasing", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NativeEntryPointProtectionTest, EntryPointFailsCleanlyWithoutMemoryForANewChunk) {
  auto& pool = NativeEntryPointThunkPool::Instance();
  Counter counter;
  // Take every free slot, so that the next entry point needs a new chunk.
  std::vector<std::unique_ptr<Entry>> held;
  do {
    held.push_back(MakeEntry(counter));
  } while (pool.FreeSlotCountForTesting() != 0);
  const std::size_t chunks = pool.ChunkCountForTesting();

  pool.FailNextChunkForTesting();
  EXPECT_THROW(MakeEntry(counter), std::bad_alloc);
  EXPECT_EQ(pool.ChunkCountForTesting(), chunks);

  // Only that one attempt failed.
  auto next = MakeEntry(counter);
  EXPECT_EQ(pool.ChunkCountForTesting(), chunks + 1);
  Call(*next);
  EXPECT_EQ(counter.calls, 1);
  ExpectNoWritableCode();
}

}  // namespace
