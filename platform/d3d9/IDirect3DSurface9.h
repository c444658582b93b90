#pragma once

#include "platform/d3d9/D3D9Types.h"

namespace platform::d3d9 {

// A Direct3D 9 surface as its users call it.
class IDirect3DSurface9 : public win32::IUnknown {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // Exclusive access to the pixels until UnlockRect; 32-bit pixels, rows `Pitch` bytes apart.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked) = 0;
  virtual HRESULT UnlockRect() = 0;

 protected:
  ~IDirect3DSurface9() = default;
};

}  // namespace platform::d3d9
