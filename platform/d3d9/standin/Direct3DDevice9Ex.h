#pragma once

#include <atomic>
#include <cstdint>

#include "platform/d3d9/IDirect3DDevice9Ex.h"
#include "platform/d3d9/standin/ComObject.h"

namespace platform::d3d9 {

// The stand-in Direct3D 9Ex device that IDirect3D9Ex::CreateDeviceEx makes. It holds no
// reference to the Direct3D object that made it, so that the ledger shows the order in which
// its users release the two. The render targets it makes hold a reference to it, as the
// platform's resources keep their device, so it lives until they are all released.
//
// Test hook: a device can be removed, as the platform removes one (a driver reset, a hung GPU,
// an adapter unplugged). From then on its calls and its surfaces' LockRect answer
// D3DERR_DEVICEREMOVED; Release and GetDesc still work, as they must for the clean-up. A removed
// device never works again: its user makes a new one. Any thread.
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
  HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE multiSample,
                                               DWORD multisampleQuality, BOOL lockable,
                                               IDirect3DSurface9** surface,
                                               HANDLE* sharedHandle) override;
  HRESULT STDMETHODCALLTYPE CheckDeviceState(HWND window) override;

  // Test hooks: removes this device; removes every device made so far (what a driver reset does
  // to all of an adapter's devices). Devices made afterwards work.
  void Remove() noexcept { removed_.store(true); }
  static void RemoveAll() noexcept;
  bool Removed() const noexcept;

 private:
  Direct3DDevice9Ex();

  // RemoveAll counts up an epoch rather than visiting devices, so that it needs no list of them
  // and cannot race with a device's destruction; a device is removed if an epoch began after it
  // was made.
  static std::atomic<std::uint64_t> sRemovalEpoch;
  const std::uint64_t epoch_;
  std::atomic<bool> removed_{false};
};

}  // namespace platform::d3d9
