// The backend for 32-bit Windows, where there is no libffi: each entry point is a 12-byte thunk
// that binds its NativeEntryPoint and jumps to a stdcall forwarder for its argument count.
#if defined(_WIN32)

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/runtime/NativeEntryPoint.h"
#include "platform/runtime/NativeEntryPointThunkPool.h"

#if !defined(__i386__)
#error "the thunk backend is written for 32-bit x86"
#endif

namespace platform::runtime {

struct NativeEntryPoint::Closure {
  static constexpr std::size_t kMaxArgs = 8;
  ArgKind kinds[kMaxArgs];
  std::size_t count = 0;
  unsigned char* slot = nullptr;
};

namespace {

// Every argument kind is one 32-bit stack slot here; the union gives each its own type, so the
// invoke function reads an object of the type it expects.
union ArgSlot {
  void* pointer;
  std::int32_t int32;
  std::uint32_t uint32;
};

void* Decode(NativeEntryPoint::ArgKind kind, std::uint32_t raw, ArgSlot& slot) {
  switch (kind) {
    case NativeEntryPoint::ArgKind::kPointer:
      slot.pointer = reinterpret_cast<void*>(static_cast<std::uintptr_t>(raw));
      return &slot.pointer;
    case NativeEntryPoint::ArgKind::kInt32:
      slot.int32 = static_cast<std::int32_t>(raw);
      return &slot.int32;
    case NativeEntryPoint::ArgKind::kUInt32:
      slot.uint32 = raw;
      return &slot.uint32;
  }
  return nullptr;
}

template <std::size_t>
using RawArg = std::uint32_t;

// The thunk: pop eax (the return address); push <entry point>; push eax; jmp <forwarder>. The
// forwarder then sees the entry point as its first argument and, being stdcall, pops it with
// the caller's arguments.
constexpr std::size_t kThunkSize = 12;

void EncodeThunk(unsigned char* slot, const void* object, const void* target) {
  const auto objectAddress = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object));
  const auto jumpOrigin = reinterpret_cast<std::uintptr_t>(slot) + kThunkSize;
  const auto displacement =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target) - jumpOrigin);
  unsigned char code[kThunkSize] = {0x58, 0x68, 0, 0, 0, 0, 0x50, 0xE9, 0, 0, 0, 0};
  std::memcpy(code + 2, &objectAddress, 4);
  std::memcpy(code + 8, &displacement, 4);
  std::memcpy(slot, code, kThunkSize);
}

}  // namespace

struct NativeEntryPointAccess {
  // An exception cannot unwind through the thunk and the native caller, so it ends the process
  // here rather than somewhere in the caller.
  template <std::size_t... I>
  static void __attribute__((stdcall)) Forward(NativeEntryPoint* self, RawArg<I>... raw) noexcept {
    [[maybe_unused]] ArgSlot slots[sizeof...(I) + 1];
    void* args[sizeof...(I) + 1] = {Decode(self->closure_->kinds[I], raw, slots[I])..., nullptr};
    self->invoke_(self->context_, args);
  }

  template <std::size_t... I>
  static const void* ForwarderOf(std::index_sequence<I...>) {
    return reinterpret_cast<const void*>(&Forward<I...>);
  }

  template <std::size_t... Count>
  static const void* ForwarderFor(std::size_t count, std::index_sequence<Count...>) {
    const void* const forwarders[] = {ForwarderOf(std::make_index_sequence<Count>{})...};
    return forwarders[count];
  }

  // Runs while the slot is writable; the pool makes it executable afterwards.
  static bool WriteThunk(unsigned char* slot, std::size_t size, void* self) {
    auto* entry = static_cast<NativeEntryPoint*>(self);
    if (size < kThunkSize)
      return false;
    EncodeThunk(slot, entry,
                ForwarderFor(entry->closure_->count,
                             std::make_index_sequence<NativeEntryPoint::Closure::kMaxArgs + 1>{}));
    return true;
  }
};

NativeEntryPoint::NativeEntryPoint(const ArgKind* kinds, std::size_t count, Invoke invoke,
                                   void* context)
    : invoke_(invoke), context_(context) {
  if (count > Closure::kMaxArgs)
    throw std::invalid_argument("too many native arguments");
  closure_ = new Closure;
  for (std::size_t i = 0; i < count; ++i)
    closure_->kinds[i] = kinds[i];
  closure_->count = count;
  try {
    closure_->slot =
        NativeEntryPointThunkPool::Instance().Acquire(&NativeEntryPointAccess::WriteThunk, this);
  } catch (...) {
    delete closure_;
    throw;
  }
  code_ = closure_->slot;
}

NativeEntryPoint::~NativeEntryPoint() {
  NativeEntryPointThunkPool::Instance().Release(closure_->slot);
  delete closure_;
}

}  // namespace platform::runtime

#endif  // defined(_WIN32)
