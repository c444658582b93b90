/*
 * Checks that a delegate bound to an object can be called as a bare native function pointer. Each
 * test binds a Receiver method, turns the delegate into a pointer, calls it with the native
 * signature and reads the effect back from the Receiver. A last test covers text copied into
 * caller-owned memory.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/runtime/Marshal.h"
#include "platform/runtime/NativeEntryPoint.h"

namespace {

using platform::runtime::Delegate;
using platform::runtime::Marshal;
using platform::runtime::UnmanagedDelegate;

#if defined(__i386__)
// On 32-bit x86 an stdcall function pops its own arguments, so calling it through a pointer type
// of another convention would unbalance the stack.
#define TEST_STDCALL __attribute__((stdcall))
#else
#define TEST_STDCALL
#endif

struct Receiver {
  void* pointer = nullptr;
  std::int32_t signedValue = 0;
  std::uint32_t unsignedValue = 0;
  int calls = 0;
  void OnThree(void* p, std::int32_t s, std::uint32_t u) {
    pointer = p;
    signedValue = s;
    unsignedValue = u;
    ++calls;
  }
  void OnNone() { ++calls; }
};

TEST(NativeEntryPointTest, EntryPointIsBoundToItsTargetWithoutContextArgument) {
  Receiver a, b;
  UnmanagedDelegate<void(void*, std::int32_t, std::uint32_t)> toA(
      Delegate<void(void*, std::int32_t, std::uint32_t)>::Bind<&Receiver::OnThree>(&a));
  UnmanagedDelegate<void(void*, std::int32_t, std::uint32_t)> toB(
      Delegate<void(void*, std::int32_t, std::uint32_t)>::Bind<&Receiver::OnThree>(&b));

  using Native = void(TEST_STDCALL*)(void*, std::int32_t, std::uint32_t);
  auto callA = reinterpret_cast<Native>(Marshal::GetFunctionPointerForDelegate(toA));
  auto callB = reinterpret_cast<Native>(Marshal::GetFunctionPointerForDelegate(toB));
  // Both delegates bind the same method, so only separate entry points can tell a from b, as the
  // calls pass no context.
  ASSERT_NE(reinterpret_cast<void*>(callA), reinterpret_cast<void*>(callB));

  int marker = 0;
  // As a signed value 0xFFFFFFF0 would be -16, so a sign mix-up or swapped arguments would show.
  callA(&marker, -7, 0xFFFFFFF0u);
  callB(nullptr, 2147483647, 1u);
  EXPECT_EQ(a.pointer, &marker);
  EXPECT_EQ(a.signedValue, -7);
  EXPECT_EQ(a.unsignedValue, 0xFFFFFFF0u);
  EXPECT_EQ(b.signedValue, 2147483647);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
}

TEST(NativeEntryPointTest, EntryPointWithoutArguments) {
  Receiver r;
  UnmanagedDelegate<void()> d(Delegate<void()>::Bind<&Receiver::OnNone>(&r));
  auto call = reinterpret_cast<void(TEST_STDCALL*)()>(d.FunctionPointer());
  call();
  call();
  EXPECT_EQ(r.calls, 2);
}

TEST(MarshalTest, AnsiTextIsACopyOwnedByTheCaller) {
  char* text = Marshal::StringToHGlobalAnsi("50% done");
  EXPECT_STREQ(text, "50% done");
  Marshal::FreeHGlobal(text);
}

}  // namespace
