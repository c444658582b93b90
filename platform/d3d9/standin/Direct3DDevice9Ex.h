#pragma once

#include "platform/d3d9/IDirect3DDevice9Ex.h"
#include "platform/d3d9/standin/ComObject.h"

namespace platform::d3d9 {

// The stand-in Direct3D 9Ex device that IDirect3D9Ex::CreateDeviceEx makes. It holds no
// reference to the Direct3D object that made it, so that the ledger shows the order in which
// its users release the two.
class Direct3DDevice9Ex final : public IDirect3DDevice9Ex, public ComObject {
 public:
  static constexpr const char* kType = "IDirect3DDevice9Ex";

  // A new device with a count of 1.
  static Direct3DDevice9Ex* Create();
  // The stand-in device behind an interface pointer, or null if it is none (or destroyed).
  static Direct3DDevice9Ex* FromPointer(const void* pointer);

  HRESULT STDMETHODCALLTYPE QueryInterface(const GUID& iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

 private:
  Direct3DDevice9Ex();
};

}  // namespace platform::d3d9
