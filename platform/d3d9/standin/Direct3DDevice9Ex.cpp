#include "platform/d3d9/standin/Direct3DDevice9Ex.h"

#include <cstring>

namespace platform::d3d9 {

Direct3DDevice9Ex::Direct3DDevice9Ex() : ComObject(kType, static_cast<IDirect3DDevice9Ex*>(this)) {}

Direct3DDevice9Ex* Direct3DDevice9Ex::Create() {
  return new Direct3DDevice9Ex;
}

Direct3DDevice9Ex* Direct3DDevice9Ex::FromPointer(const void* pointer) {
  const char* type = ObjectLedger::Instance().TypeOf(pointer);
  if (type == nullptr || std::strcmp(type, kType) != 0)
    return nullptr;
  return static_cast<Direct3DDevice9Ex*>(
      static_cast<IDirect3DDevice9Ex*>(const_cast<void*>(pointer)));
}

HRESULT STDMETHODCALLTYPE Direct3DDevice9Ex::QueryInterface(const GUID&, void** object) {
  if (object != nullptr)
    *object = nullptr;
  return E_NOINTERFACE;
}

}  // namespace platform::d3d9
