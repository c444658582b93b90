#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9ExTypes.h"
#include "platform/d3d9/IDirect3DDevice9Ex.h"

namespace renderer {

// The Direct3D 9Ex device that the renderers draw with: one for the process, made when a renderer
// first needs it and given back when the last renderer lets go. A renderer that finds it gone
// (removed or hung) retires it and gives back its reference; the next Acquire makes a new device,
// while the surfaces of the old one keep it until they are released. Any thread.
class RenderDevice {
 public:
  // The current device with a reference for the caller, made if there is none; null if none can
  // be made.
  static IDirect3DDevice9Ex* Acquire();
  // Gives back a reference that Acquire handed out; null does nothing.
  static void Release(IDirect3DDevice9Ex* device);
  // `device` was found gone: the next Acquire makes a new one (unless another renderer has
  // retired it already).
  static void Retire(IDirect3DDevice9Ex* device);
  // Whether a result says that the device is gone and must be made anew.
  static bool IsGone(HRESULT result) noexcept {
    return result == D3DERR_DEVICEREMOVED || result == D3DERR_DEVICEHUNG;
  }
  // Devices made so far.
  static std::uint64_t CreatedCount();
};

}  // namespace renderer
