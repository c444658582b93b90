#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d9/ComObject.h"
#include "platform/d3d9/IDirect3DSurface9.h"

namespace platform::d3d9 {

// The stand-in surface: real 32-bit pixels behind a lock. What creates it (the renderer stand-in,
// tests) uses this class; the system sees only IDirect3DSurface9.
class Surface final : public IDirect3DSurface9, public ComObject {
 public:
  // A new surface with a count of 1, all pixels 0.
  static Surface* Create(UINT width, UINT height, D3DFORMAT format = D3DFMT_X8R8G8B8);
  // The stand-in surface behind an interface pointer, or null if it is none (or destroyed).
  static Surface* FromPointer(const void* pointer);

  HRESULT QueryInterface(const win32::GUID& iid, void** object) override;
  win32::ULONG AddRef() override { return AddRefImpl(); }
  win32::ULONG Release() override { return ReleaseImpl(); }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked) override;
  HRESULT UnlockRect() override;

  UINT Width() const noexcept { return width_; }
  UINT Height() const noexcept { return height_; }
  // A copy of the pixels, taken under the surface's lock.
  std::vector<std::uint32_t> CopyPixels() const;
  void Fill(std::uint32_t pixel);

  // A surface that an image cannot use: D3DImage.SetBackBuffer rejects it with this message.
  void SetRejection(std::string message);
  bool IsRejected() const;
  std::string RejectionMessage() const;

 private:
  Surface(UINT width, UINT height, D3DFORMAT format);
  void OnFinalRelease() override;

  const UINT width_;
  const UINT height_;
  const D3DFORMAT format_;
  mutable std::mutex pixelsMutex_;  // held from LockRect to UnlockRect
  std::vector<std::uint32_t> pixels_;
  mutable std::mutex rejectionMutex_;
  std::string rejection_;
};

}  // namespace platform::d3d9
