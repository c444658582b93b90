#pragma once

#include "platform/d3d9/D3D9ExTypes.h"
#include "platform/d3d9/IDirect3DDevice9Ex.h"

#if !defined(_WIN32)

// The Direct3D 9Ex object, as far as creating a device goes.
class IDirect3D9Ex : public IUnknown {
 public:
  // `fullscreenMode` must be null for a windowed device. On failure `*device` is null.
  virtual HRESULT STDMETHODCALLTYPE CreateDeviceEx(UINT adapter, D3DDEVTYPE deviceType,
                                                   HWND focusWindow, DWORD behaviorFlags,
                                                   D3DPRESENT_PARAMETERS* presentParameters,
                                                   D3DDISPLAYMODEEX* fullscreenMode,
                                                   IDirect3DDevice9Ex** device) = 0;

 protected:
  ~IDirect3D9Ex() = default;
};

#endif

namespace platform::d3d9 {

// The entry point of d3d9.dll. On failure `*direct3D` is null.
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** direct3D);

}  // namespace platform::d3d9
