// The libffi backend; 32-bit Windows has no libffi and uses NativeEntryPointWin32.cpp.
#if !defined(_WIN32)

#include "platform/runtime/NativeEntryPoint.h"

#include <ffi.h>

#include <mutex>
#include <new>
#include <stdexcept>

namespace platform::runtime {

struct NativeEntryPoint::Closure {
  static constexpr std::size_t kMaxArgs = 8;
  ffi_cif cif;
  ffi_type* types[kMaxArgs];
  ffi_closure* closure = nullptr;
};

struct NativeEntryPointAccess {
  static void Forward(ffi_cif*, void*, void** args, void* self) {
    auto* entry = static_cast<NativeEntryPoint*>(self);
    entry->invoke_(entry->context_, args);
  }
};

namespace {
// Callbacks use the platform's callback convention: stdcall on 32-bit x86.
#if defined(__i386__)
constexpr ffi_abi kCallbackAbi = FFI_STDCALL;
#else
constexpr ffi_abi kCallbackAbi = FFI_DEFAULT_ABI;
#endif

// libffi's closure allocator sets itself up on first use without a lock of its own, so two
// threads making their first closures at once race inside it: every allocation and free goes
// through this one lock (presenters are made and cleaned up rarely; calls take no lock).
std::mutex& ClosureAllocationMutex() {
  static std::mutex mutex;
  return mutex;
}

ffi_closure* AllocateClosure(void** code) {
  std::lock_guard lock(ClosureAllocationMutex());
  return static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), code));
}

void FreeClosure(ffi_closure* closure) {
  std::lock_guard lock(ClosureAllocationMutex());
  ffi_closure_free(closure);
}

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
  closure_->closure = AllocateClosure(&code_);
  if (closure_->closure == nullptr ||
      ffi_prep_cif(&closure_->cif, kCallbackAbi, static_cast<unsigned>(count), &ffi_type_void,
                   closure_->types) != FFI_OK ||
      ffi_prep_closure_loc(closure_->closure, &closure_->cif, &NativeEntryPointAccess::Forward,
                           this, code_) != FFI_OK) {
    if (closure_->closure != nullptr)
      FreeClosure(closure_->closure);
    delete closure_;
    throw std::bad_alloc();
  }
}

NativeEntryPoint::~NativeEntryPoint() {
  FreeClosure(closure_->closure);
  delete closure_;
}

}  // namespace platform::runtime

#endif  // !defined(_WIN32)
