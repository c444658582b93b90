/*
 * Accepts a surface by asking it for its description and its device, stopping at the first test
 * that fails with that test's message. The size is filled in only after every test has passed.
 */
#include "platform/d3d9/BackBufferCheck.h"

namespace platform::d3d9 {

// The real Direct3D cannot say whether a pointer is a live object: only what a live surface
// says of itself is checked.
BackBufferCheck CheckBackBuffer(IDirect3DSurface9* surface) {
  BackBufferCheck check;
  D3DSURFACE_DESC desc{};
  if (surface == nullptr || FAILED(surface->GetDesc(&desc)) || desc.Type != D3DRTYPE_SURFACE) {
    check.rejection = "The back buffer is not a Direct3D 9 surface.";
    return check;
  }
  if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8) {
    check.rejection =
        "The surface's format cannot be shown: a back buffer must be "
        "D3DFMT_X8R8G8B8 or D3DFMT_A8R8G8B8.";
    return check;
  }
  if ((desc.Usage & D3DUSAGE_RENDERTARGET) == 0) {
    check.rejection = "The surface is not a render target.";
    return check;
  }
  IDirect3DDevice9* device = nullptr;
  IDirect3DDevice9Ex* device9Ex = nullptr;
  if (SUCCEEDED(surface->GetDevice(&device))) {
    device->QueryInterface(__uuidof(IDirect3DDevice9Ex), reinterpret_cast<void**>(&device9Ex));
    device->Release();
  }
  // Still null if either GetDevice or QueryInterface failed, so one test covers both.
  if (device9Ex == nullptr) {
    check.rejection = "The surface does not belong to a Direct3D 9Ex device.";
    return check;
  }
  // Only the interface's existence matters, so the reference QueryInterface added is given back at
  // once.
  device9Ex->Release();
  check.width = desc.Width;
  check.height = desc.Height;
  return check;
}

}  // namespace platform::d3d9
