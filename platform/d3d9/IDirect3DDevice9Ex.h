#pragma once

#include "platform/d3d9/IDirect3DSurface9.h"

#if !defined(_WIN32)

// A Direct3D 9Ex device: the methods used here, with the real signatures. The video-path probe
// only creates one and hands it to DXVA-HD; a renderer makes its render targets with it.
class IDirect3DDevice9Ex : public IUnknown {
 public:
  // A new render target with one reference in `*surface` (null on failure). `sharedHandle` must
  // be null. A removed device answers D3DERR_DEVICEREMOVED.
  virtual HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                       D3DMULTISAMPLE_TYPE multiSample,
                                                       DWORD multisampleQuality, BOOL lockable,
                                                       IDirect3DSurface9** surface,
                                                       HANDLE* sharedHandle) = 0;
  // S_OK while the device works; D3DERR_DEVICEREMOVED once it is gone. `window` may be null.
  virtual HRESULT STDMETHODCALLTYPE CheckDeviceState(HWND window) = 0;

 protected:
  ~IDirect3DDevice9Ex() = default;
};

#endif
