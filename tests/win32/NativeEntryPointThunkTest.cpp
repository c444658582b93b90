/*
 * Checks on 32-bit x86 that the function pointers made for delegates behave as stdcall entry
 * points: arguments reach the bound method unchanged and the callee removes them from the stack.
 * win32_measured_call makes the raw call and measures the stack, while Receiver records what
 * arrived. Further tests cover threads calling shared entry points, the reuse of a released
 * thunk's slot in the pool, and the refusal of too many arguments. A Receiver must outlive the
 * calls made through entry points bound to it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/runtime/Marshal.h"
#include "platform/runtime/NativeEntryPoint.h"
#include "platform/runtime/NativeEntryPointThunkPool.h"

// Pushes `count` 32-bit arguments, calls `code` and returns how far the stack pointer moved
// across the call: the bytes the callee popped. A compiler-generated call cannot show this, the
// compiler adjusts the stack around calls as it likes.
extern "C" std::uint32_t win32_measured_call(const void* code, std::uint32_t count,
                                             const std::uint32_t* args) asm("win32_measured_call");
// Copies the arguments to a 16-byte aligned stack top, the first at the lowest address, where a
// stdcall callee expects it. EDI keeps the stack pointer from before the call; the return address
// cancels out, so the difference afterwards is what the callee popped: 12 for three arguments, 0
// if it left them there. This relies on the callee preserving EBP and EDI. ESP is then reset from
// EBP to the three saved registers, which works whatever the padding or the bytes popped.
asm(".text\n"
    ".p2align 4\n"
    ".globl win32_measured_call\n"
    ".def win32_measured_call; .scl 2; .type 32; .endef\n"
    "win32_measured_call:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl %ebx\n"
    "  movl 12(%ebp), %ecx\n" /* count */
    "  movl 16(%ebp), %esi\n" /* args */
    "  leal 0(,%ecx,4), %eax\n"
    "  subl %eax, %esp\n"
    "  andl $-16, %esp\n"
    "  xorl %edx, %edx\n"
    "1:\n"
    "  cmpl %ecx, %edx\n"
    "  jae 2f\n"
    "  movl (%esi,%edx,4), %eax\n"
    "  movl %eax, (%esp,%edx,4)\n"
    "  incl %edx\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl %esp, %edi\n"
    "  call *8(%ebp)\n"
    "  movl %esp, %eax\n"
    "  subl %edi, %eax\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %ebx\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n");

namespace {

using platform::runtime::Delegate;
using platform::runtime::Marshal;
using platform::runtime::NativeEntryPoint;
using platform::runtime::NativeEntryPointThunkPool;
using platform::runtime::UnmanagedDelegate;

struct Receiver {
  void* pointer = nullptr;
  std::int32_t signedValue = 0;
  std::uint32_t unsignedValue = 0;
  // Atomic because the threads test has several threads calling into one receiver.
  std::atomic<int> calls{0};
  void OnNone() { ++calls; }
  void OnOne(void* p) {
    pointer = p;
    ++calls;
  }
  void OnThree(void* p, std::int32_t s, std::uint32_t u) {
    pointer = p;
    signedValue = s;
    unsignedValue = u;
    ++calls;
  }
};

using None = UnmanagedDelegate<void()>;
using One = UnmanagedDelegate<void(void*)>;
using Three = UnmanagedDelegate<void(void*, std::int32_t, std::uint32_t)>;

// Loses nothing because pointers are 32 bits wide here.
std::uint32_t Word(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

TEST(NativeEntryPointThunkTest, ArgumentsArriveIntactAndTheCalleePopsThemAll) {
  Receiver r;
  None none(Delegate<void()>::Bind<&Receiver::OnNone>(&r));
  One one(Delegate<void(void*)>::Bind<&Receiver::OnOne>(&r));
  Three three(Delegate<void(void*, std::int32_t, std::uint32_t)>::Bind<&Receiver::OnThree>(&r));

  EXPECT_EQ(win32_measured_call(Marshal::GetFunctionPointerForDelegate(none), 0, nullptr), 0u);
  EXPECT_EQ(r.calls, 1);

  int marker = 0;
  const std::uint32_t oneArg[] = {Word(&marker)};
  EXPECT_EQ(win32_measured_call(Marshal::GetFunctionPointerForDelegate(one), 1, oneArg), 4u);
  EXPECT_EQ(r.calls, 2);
  EXPECT_EQ(r.pointer, &marker);

  // Every bit of each argument: the sign of the int32, the top bit of the uint32.
  const std::uint32_t threeArgs[] = {Word(&r), 0x80000001u, 0xFFFFFFFEu};
  EXPECT_EQ(win32_measured_call(Marshal::GetFunctionPointerForDelegate(three), 3, threeArgs), 12u);
  EXPECT_EQ(r.calls, 3);
  EXPECT_EQ(r.pointer, &r);
  // 0x80000001 read as a signed number is 2147483649 - 4294967296 = -2147483647.
  EXPECT_EQ(r.signedValue, -2147483647);
  EXPECT_EQ(r.unsignedValue, 0xFFFFFFFEu);
}

TEST(NativeEntryPointThunkTest, ThreadsCallingAtOnceEachReachTheirOwnTarget) {
  constexpr int kThreads = 8;
  // Must stay a multiple of kThreads: each thread then calls each entry 2000 / 8 = 250 times, and
  // each receiver gets 8 x 250 = 2000 calls, the number checked at the end.
  constexpr int kCallsEach = 2000;
  std::vector<std::unique_ptr<Receiver>> receivers;
  std::vector<std::unique_ptr<Three>> entries;
  for (int i = 0; i < kThreads; ++i) {
    // Held by pointer, so the address bound into an entry stays valid while the vector grows.
    receivers.push_back(std::make_unique<Receiver>());
    entries.push_back(std::make_unique<Three>(
        Delegate<void(void*, std::int32_t, std::uint32_t)>::Bind<&Receiver::OnThree>(
            receivers.back().get())));
  }

  // Every thread calls every entry point, so each thunk is entered by several threads at once.
  std::atomic<int> ready{0};
  std::atomic<int> wrongPops{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      // Spins until all threads have started, so that their calls overlap.
      while (ready.load() < kThreads) {
      }
      for (int n = 0; n < kCallsEach; ++n) {
        // Thread 3 starts at target 3, goes on to 4, and wraps from 7 to 0.
        const int target = (t + n) % kThreads;
        const std::uint32_t args[] = {Word(receivers[target].get()),
                                      static_cast<std::uint32_t>(-target), 7u};
        if (win32_measured_call(entries[target]->FunctionPointer(), 3, args) != 12u)
          ++wrongPops;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();

  EXPECT_EQ(wrongPops, 0);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(receivers[i]->calls, kCallsEach) << "receiver " << i;
    EXPECT_EQ(receivers[i]->pointer, receivers[i].get());
    EXPECT_EQ(receivers[i]->signedValue, -i);
  }
}

TEST(NativeEntryPointThunkTest, ReleasedSlotIsTrappedAndReusedWithoutNewMemory) {
  auto& pool = NativeEntryPointThunkPool::Instance();
  Receiver r;
  const unsigned char* code = nullptr;
  {
    None first(Delegate<void()>::Bind<&Receiver::OnNone>(&r));
    code = static_cast<const unsigned char*>(first.FunctionPointer());
    EXPECT_EQ(code[0], 0x58);  // pop eax: the thunk itself
  }
  // The pool keeps its memory, so the released slot can be read: every byte is an int3.
  for (std::size_t i = 0; i < pool.SlotSize(); ++i)
    EXPECT_EQ(code[i], NativeEntryPointThunkPool::kTrap) << "byte " << i;

  // Counted after the first thunk was made, so the chunk that held it is already included.
  const std::size_t chunks = pool.ChunkCountForTesting();
  for (int i = 0; i < 10000; ++i) {
    // Gives its slot back at the end of each pass, so this loop holds one at a time; a slot that
    // was not reused would in the end show as a new chunk.
    None again(Delegate<void()>::Bind<&Receiver::OnNone>(&r));
    reinterpret_cast<void(__attribute__((stdcall))*)()>(again.FunctionPointer())();
  }
  EXPECT_EQ(r.calls, 10000);
  EXPECT_EQ(pool.ChunkCountForTesting(), chunks);
}

TEST(NativeEntryPointThunkTest, MoreArgumentsThanAForwarderTakesAreRefused) {
  // The refusal is expected from the constructor itself, so the empty handler is not called.
  const NativeEntryPoint::ArgKind kinds[9] = {};
  EXPECT_THROW(NativeEntryPoint(
                   kinds, 9, [](void*, void**) {}, nullptr),
               std::invalid_argument);
}

}  // namespace
