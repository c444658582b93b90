#pragma once

#include <cstdint>

#include "platform/d3d9/IDirect3DDevice9Ex.h"
#include "platform/d3d9/IDirect3DSurface9.h"

namespace renderer {

// A surface the sample engine renders into, with its size: an X8R8G8B8 render target of a
// Direct3D 9Ex device that the engine can lock to draw. The engine makes and reads surfaces only
// through these functions, so that it runs on our own Direct3D and on the real one alike.
struct RenderTarget {
  IDirect3DSurface9* surface = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  explicit operator bool() const noexcept { return surface != nullptr; }
};

// A new render target of `device` with one reference, its pixels `fill`; empty if none can be
// made (or `device` is null), with the failing call's result in `*result` when given. Any thread.
RenderTarget CreateRenderTarget(IDirect3DDevice9Ex* device, std::uint32_t width,
                                std::uint32_t height, std::uint32_t fill,
                                HRESULT* result = nullptr);
// How many references `surface` has: what AddRef and the Release after it report. The caller
// holds one.
std::uint32_t ReferenceCount(IDirect3DSurface9* surface);

}  // namespace renderer
