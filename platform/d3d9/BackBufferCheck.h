#pragma once

#include <string>

#include "platform/d3d9/IDirect3DSurface9.h"

namespace platform::d3d9 {

// What an image asks of a surface before it makes it its back buffer: made by a Direct3D 9Ex
// device as a render target in a format that composition can show (D3DFMT_X8R8G8B8 or
// D3DFMT_A8R8G8B8). With our own Direct3D, a pointer that is no live surface is a ledger
// violation (thrown as LedgerViolation: on the platform it would crash), and `*pointer` is never
// read unless it is live. Any thread.
struct BackBufferCheck {
  UINT width = 0;
  UINT height = 0;
  std::string rejection;  // why the image cannot use it; empty when it can
};
BackBufferCheck CheckBackBuffer(IDirect3DSurface9* surface);

}  // namespace platform::d3d9
