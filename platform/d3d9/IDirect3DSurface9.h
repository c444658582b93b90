#pragma once

#include "platform/d3d9/D3D9Types.h"

#if !defined(_WIN32)

// A Direct3D 9 surface as its users call it: the methods used here, with the real signatures.
class IDirect3DSurface9 : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) = 0;
  // Exclusive access to the pixels until UnlockRect; 32-bit pixels, rows `Pitch` bytes apart.
  // `rect` is null for the whole surface. A surface that is locked already is refused with
  // D3DERR_INVALIDCALL (a lock never waits), and so is UnlockRect of one that is not.
  virtual HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect,
                                             DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRect() = 0;

 protected:
  ~IDirect3DSurface9() = default;
};

#endif
