#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/runtime/Delegate.h"

namespace platform::runtime {

// Owns one native entry point: code that native code calls with the platform's callback
// convention (stdcall on 32-bit x86) and no context argument, and that forwards the call to
// `invoke(context, args)`. The code pointer is valid exactly as long as this object. The code is
// a libffi closure, or on 32-bit Windows, where there is no libffi, a small thunk that binds this
// object (NativeEntryPointWin32.cpp). Either lives in a page of NativeEntryPointThunkPool, which
// is never writable and executable at once.
class NativeEntryPoint {
 public:
  enum class ArgKind : std::uint8_t { kPointer, kInt32, kUInt32 };
  using Invoke = void (*)(void* context, void** args);

  NativeEntryPoint(const ArgKind* kinds, std::size_t count, Invoke invoke, void* context);
  ~NativeEntryPoint();
  NativeEntryPoint(const NativeEntryPoint&) = delete;
  NativeEntryPoint& operator=(const NativeEntryPoint&) = delete;

  void* Code() const noexcept { return code_; }

 private:
  friend struct NativeEntryPointAccess;
  struct Closure;
  Closure* closure_ = nullptr;
  void* code_ = nullptr;
  Invoke invoke_;
  void* context_;
};

template <class T>
constexpr NativeEntryPoint::ArgKind NativeArgKind() {
  if constexpr (std::is_pointer_v<T>) {
    return NativeEntryPoint::ArgKind::kPointer;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return NativeEntryPoint::ArgKind::kInt32;
  } else {
    static_assert(std::is_same_v<T, std::uint32_t>, "unsupported native argument type");
    return NativeEntryPoint::ArgKind::kUInt32;
  }
}

template <class Signature>
class UnmanagedDelegate;

// A delegate behind a native callback, together with the entry point made for it: the stand-in
// of a delegate handed to Marshal.GetFunctionPointerForDelegate. Neither copyable nor movable,
// because the closure points at it.
template <class... Args>
class UnmanagedDelegate<void(Args...)> {
 public:
  explicit UnmanagedDelegate(Delegate<void(Args...)> target)
      : target_(target), entry_(kKinds, sizeof...(Args), &Call, this) {}
  UnmanagedDelegate(const UnmanagedDelegate&) = delete;
  UnmanagedDelegate& operator=(const UnmanagedDelegate&) = delete;

  void* FunctionPointer() const noexcept { return entry_.Code(); }
  void operator()(Args... args) const { target_(args...); }

 private:
  static constexpr NativeEntryPoint::ArgKind kKinds[sizeof...(Args) + 1] = {
      NativeArgKind<Args>()..., NativeEntryPoint::ArgKind::kPointer};

  static void Call(void* self, void** args) {
    CallWith(static_cast<UnmanagedDelegate*>(self), args, std::index_sequence_for<Args...>{});
  }
  template <std::size_t... I>
  static void CallWith(UnmanagedDelegate* self, [[maybe_unused]] void** args,
                       std::index_sequence<I...>) {
    self->target_(*static_cast<Args*>(args[I])...);
  }

  Delegate<void(Args...)> target_;
  NativeEntryPoint entry_;
};

}  // namespace platform::runtime
