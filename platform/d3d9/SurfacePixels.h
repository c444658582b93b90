#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/IDirect3DSurface9.h"

namespace platform::d3d9 {

// Copies the `width` x `height` 32-bit pixels of `surface` into `to`, rows packed; false if the
// surface cannot be read. A render target that cannot be locked is read through a copy in
// system memory. Any thread.
bool ReadSurfacePixels(IDirect3DSurface9* surface, std::size_t width, std::size_t height,
                       std::uint32_t* to);

}  // namespace platform::d3d9
