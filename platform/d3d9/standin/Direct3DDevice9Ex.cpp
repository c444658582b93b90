/*
 * Implements a device that makes surfaces until it is removed, either alone through removed_ or
 * together with all others through a shared epoch. Removed combines the two and is asked anew by
 * each CreateRenderTarget and CheckDeviceState call.
 */
#include "platform/d3d9/standin/Direct3DDevice9Ex.h"

#include <cstring>

#include "platform/d3d9/standin/Surface.h"

namespace platform::d3d9 {

std::atomic<std::uint64_t> Direct3DDevice9Ex::sRemovalEpoch{0};

Direct3DDevice9Ex::Direct3DDevice9Ex()
    : ComObject(kType, static_cast<IDirect3DDevice9Ex*>(this)), epoch_(sRemovalEpoch.load()) {}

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

void Direct3DDevice9Ex::RemoveAll() noexcept {
  sRemovalEpoch.fetch_add(1);
}

bool Direct3DDevice9Ex::Removed() const noexcept {
  // A device made at epoch 0 is removed once RemoveAll raises the epoch to 1, while one made after
  // that stores 1 and works.
  return removed_.load() || sRemovalEpoch.load() != epoch_;
}

HRESULT STDMETHODCALLTYPE Direct3DDevice9Ex::QueryInterface(const GUID&, void** object) {
  if (object != nullptr)
    *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE Direct3DDevice9Ex::CreateRenderTarget(
    UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD,
    BOOL /*lockable: our surfaces always are*/, IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  if (surface == nullptr)
    return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // Tested before the other arguments, so a removed device says so even when the size is 0.
  if (Removed())
    return D3DERR_DEVICEREMOVED;
  if (width == 0 || height == 0 || sharedHandle != nullptr || multiSample != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  // Any format is accepted here; CheckBackBuffer is what turns away those that cannot be shown.
  SurfaceKind kind;
  kind.format = format;
  *surface = Surface::Create(width, height, kind, this);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Direct3DDevice9Ex::CheckDeviceState(HWND) {
  return Removed() ? D3DERR_DEVICEREMOVED : S_OK;
}

}  // namespace platform::d3d9
