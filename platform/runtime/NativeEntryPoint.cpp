// The libffi backend; 32-bit Windows has no libffi and uses NativeEntryPointWin32.cpp.
#if !defined(_WIN32)

#include "platform/runtime/NativeEntryPoint.h"

#include <ffi.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/runtime/NativeEntryPointThunkPool.h"

namespace platform::runtime {

struct NativeEntryPoint::Closure {
  static constexpr std::size_t kMaxArgs = 8;
  ffi_cif cif;
  ffi_type* types[kMaxArgs];
  unsigned char* slot = nullptr;
};

struct NativeEntryPointAccess {
  static void Forward(ffi_cif*, void*, void** args, void* self) {
    auto* entry = static_cast<NativeEntryPoint*>(self);
    entry->invoke_(entry->context_, args);
  }

  // The closure is made in a slot of our own pool rather than with ffi_closure_alloc: Debian's
  // libffi (3.4, built without static trampolines) hands out closures from pages that are
  // writable and executable at once. The closure runs from the address it is written at, once
  // the pool has made the slot read-and-execute; libffi only reads it from then on.
  static bool WriteClosure(unsigned char* slot, std::size_t size, void* self) {
    auto* entry = static_cast<NativeEntryPoint*>(self);
    if (sizeof(ffi_closure) > size)
      return false;
    // Zeroed: a libffi built with static trampolines takes a nonzero `ftramp` for one of its own.
    std::memset(slot, 0, sizeof(ffi_closure));
    return ffi_prep_closure_loc(reinterpret_cast<ffi_closure*>(slot), &entry->closure_->cif,
                                &Forward, entry, slot) == FFI_OK;
  }
};

namespace {
// Callbacks use the platform's callback convention: stdcall on 32-bit x86.
#if defined(__i386__)
constexpr ffi_abi kCallbackAbi = FFI_STDCALL;
#else
constexpr ffi_abi kCallbackAbi = FFI_DEFAULT_ABI;
#endif

ffi_type* TypeOf(NativeEntryPoint::ArgKind kind) {
  switch (kind) {
    case NativeEntryPoint::ArgKind::kPointer:
      return &ffi_type_pointer;
    case NativeEntryPoint::ArgKind::kInt32:
      return &ffi_type_sint32;
    case NativeEntryPoint::ArgKind::kUInt32:
      return &ffi_type_uint32;
  }
  return &ffi_type_void;
}
}  // namespace

NativeEntryPoint::NativeEntryPoint(const ArgKind* kinds, std::size_t count, Invoke invoke,
                                   void* context)
    : invoke_(invoke), context_(context) {
  if (count > Closure::kMaxArgs)
    throw std::invalid_argument("too many native arguments");
  closure_ = new Closure;
  for (std::size_t i = 0; i < count; ++i)
    closure_->types[i] = TypeOf(kinds[i]);
  try {
    if (ffi_prep_cif(&closure_->cif, kCallbackAbi, static_cast<unsigned>(count), &ffi_type_void,
                     closure_->types) != FFI_OK)
      throw std::bad_alloc();
    closure_->slot =
        NativeEntryPointThunkPool::Instance().Acquire(&NativeEntryPointAccess::WriteClosure, this);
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

#endif  // !defined(_WIN32)
