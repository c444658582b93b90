#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d9/IDirect3DSurface9.h"
#include "platform/d3d9/standin/ComObject.h"

namespace platform::d3d9 {

class Direct3DDevice9Ex;

// How a surface was made: its format, its usage and the kind of device that made it. The
// default is what an image can show: an X8R8G8B8 render target of a Direct3D 9Ex device.
struct SurfaceKind {
  D3DFORMAT format = D3DFMT_X8R8G8B8;
  DWORD usage = D3DUSAGE_RENDERTARGET;
  bool madeByDevice9Ex = true;  // false: by a plain Direct3D 9 device
};

// The stand-in surface: real 32-bit pixels behind a lock. What creates it (the renderer stand-in,
// tests) uses this class; the system sees only IDirect3DSurface9. Freed at its last Release.
// A surface made by a device (Direct3DDevice9Ex::CreateRenderTarget) holds a reference to it
// until then, and its LockRect answers D3DERR_DEVICEREMOVED once the device has been removed.
class Surface final : public IDirect3DSurface9, public ComObject {
 public:
  static constexpr const char* kType = "IDirect3DSurface9";

  // A new surface with a count of 1, all pixels 0: a render target of a Direct3D 9Ex device.
  static Surface* Create(UINT width, UINT height, D3DFORMAT format = D3DFMT_X8R8G8B8);
  static Surface* Create(UINT width, UINT height, const SurfaceKind& kind);
  // A surface of `device`, taking a reference to it.
  static Surface* Create(UINT width, UINT height, const SurfaceKind& kind,
                         Direct3DDevice9Ex* device);
  // The stand-in surface behind an interface pointer, or null if it is none (or released).
  // Never reads `*pointer`.
  static Surface* FromPointer(const void* pointer);
  // The same for a pointer whose ledger type is `type` (null when it is not live).
  static Surface* FromLedgerType(const void* pointer, const char* type);

  HRESULT STDMETHODCALLTYPE QueryInterface(const GUID& iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
  HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect,
                                     DWORD flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect() override;

  UINT Width() const noexcept { return width_; }
  UINT Height() const noexcept { return height_; }
  const SurfaceKind& Kind() const noexcept { return kind_; }
  // A copy of the pixels, taken once no LockRect holds them (tests' own access).
  std::vector<std::uint32_t> CopyPixels() const;
  void Fill(std::uint32_t pixel);

  // For tests that need a rejection with a message of their choosing (a long one, one with
  // percent signs): D3DImage.SetBackBuffer rejects this surface with `message` as if it could
  // not use it. An empty message takes the scripted rejection away.
  void SetRejection(std::string message);
  // Empty unless SetRejection gave one. Takes the message's lock only when there is one.
  std::string RejectionMessage() const;

 private:
  Surface(UINT width, UINT height, const SurfaceKind& kind, Direct3DDevice9Ex* device);
  ~Surface() override;

  const UINT width_;
  const UINT height_;
  const SurfaceKind kind_;
  // Whether rejection_ holds a message: read beside kind_ by every back-buffer check, so that a
  // surface without a scripted rejection costs the check no lock and no further cache line.
  std::atomic<bool> rejected_{false};
  mutable std::mutex rejectionMutex_;
  std::string rejection_;

  // What a whole-surface LockRect and UnlockRect touch, on lines of their own: the render thread
  // locks the back buffer for every copy, and the back-buffer check and the counts of a UI thread
  // that attaches or replaces the surface then find their lines as that thread left them.
  alignas(64) Direct3DDevice9Ex* const device_;  // null for a surface made without one
  const INT pitch_;                              // bytes from one row to the next
  // Guards locked_; the pixels belong to whoever locked the surface, from LockRect to
  // UnlockRect, and otherwise to CopyPixels and Fill, which wait for the unlock.
  mutable std::mutex pixelsMutex_;
  mutable std::condition_variable unlocked_;
  bool locked_ = false;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace platform::d3d9
