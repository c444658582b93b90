/*
 * Makes lockable render targets that start out filled with one colour, and reads a surface's
 * reference count on either Direct3D.
 */
#include "renderer/RenderTarget.h"

#include <algorithm>

#if !defined(_WIN32)
#include "platform/d3d9/standin/Surface.h"
#endif

namespace renderer {

RenderTarget CreateRenderTarget(IDirect3DDevice9Ex* device, std::uint32_t width,
                                std::uint32_t height, std::uint32_t fill, HRESULT* result) {
  // Starts as a failure, so that a null device reports E_FAIL without a call being made.
  HRESULT made = E_FAIL;
  IDirect3DSurface9* surface = nullptr;
  if (device != nullptr) {
    // Lockable, so that the engine draws into it directly.
    made = device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                      BOOL{1}, &surface, nullptr);
  }
  if (FAILED(made) || surface == nullptr) {
    if (result != nullptr)
      *result = FAILED(made) ? made : E_FAIL;
    return {};
  }
  D3DLOCKED_RECT locked{};
  made = surface->LockRect(&locked, nullptr, 0);
  if (FAILED(made)) {
    surface->Release();
    if (result != nullptr)
      *result = made;
    return {};
  }
  auto* row = static_cast<unsigned char*>(locked.pBits);
  // Pitch is in bytes and may exceed width * 4, so the row pointer steps in bytes and only the
  // first `width` pixels are filled.
  for (std::uint32_t y = 0; y < height; ++y, row += locked.Pitch) {
    auto* pixels = reinterpret_cast<std::uint32_t*>(row);
    std::fill(pixels, pixels + width, fill);
  }
  surface->UnlockRect();
  if (result != nullptr)
    *result = S_OK;
  return {surface, width, height};
}

std::uint32_t ReferenceCount(IDirect3DSurface9* surface) {
#if defined(_WIN32)
  // With one reference held, the count goes to 2 and back, and Release reports 1.
  surface->AddRef();
  return surface->Release();
#else
  // Read without a count change, which our Direct3D's ledger would record.
  return static_cast<platform::d3d9::Surface*>(surface)->RefCount();
#endif
}

}  // namespace renderer
