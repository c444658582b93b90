/*
 * Reads a surface into the caller's packed buffer, trying a direct lock first. On Windows a failed
 * attempt falls back to a system-memory copy made by the device, which is then read through the
 * same locked copy; elsewhere the failure is final. The buffer must have room for width times
 * height pixels.
 */
#include "platform/d3d9/SurfacePixels.h"

#include <cstring>

namespace platform::d3d9 {

namespace {

// The size is not compared with the surface's own, so the caller must not ask for more than it
// holds.
bool CopyLocked(IDirect3DSurface9* surface, std::size_t width, std::size_t height,
                std::uint32_t* to) {
  D3DLOCKED_RECT locked{};
  if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    return false;
  const auto* source = static_cast<const unsigned char*>(locked.pBits);
  // A surface without width has no pixels, and its copy no storage to name.
  for (std::size_t row = 0; width != 0 && row < height; ++row) {
    // The source steps by Pitch, which may include padding, and the target by width: with width 3
    // and a pitch of 16, row 1 is read at byte 16 and written at pixel 3.
    std::memcpy(to + row * width, source + row * static_cast<std::size_t>(locked.Pitch),
                width * sizeof(std::uint32_t));
  }
  surface->UnlockRect();
  return true;
}

#if defined(_WIN32)
// A render target made without Lockable: its device copies it into a surface in system memory.
bool CopyThroughSystemMemory(IDirect3DSurface9* surface, std::size_t width, std::size_t height,
                             std::uint32_t* to) {
  D3DSURFACE_DESC desc{};
  IDirect3DDevice9* device = nullptr;
  // GetDevice comes last, so a failure here leaves no device reference to release.
  if (FAILED(surface->GetDesc(&desc)) || FAILED(surface->GetDevice(&device)))
    return false;
  IDirect3DSurface9* copy = nullptr;
  bool read = false;
  if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                    D3DPOOL_SYSTEMMEM, &copy, nullptr))) {
    read = SUCCEEDED(device->GetRenderTargetData(surface, copy)) &&
           CopyLocked(copy, width, height, to);
    copy->Release();
  }
  device->Release();
  return read;
}
#endif

}  // namespace

bool ReadSurfacePixels(IDirect3DSurface9* surface, std::size_t width, std::size_t height,
                       std::uint32_t* to) {
  if (CopyLocked(surface, width, height, to))
    return true;
#if defined(_WIN32)
  return CopyThroughSystemMemory(surface, width, height, to);
#else
  return false;
#endif
}

}  // namespace platform::d3d9
