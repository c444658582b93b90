#pragma once

#include <string>

#include "platform/d3d9/Surface.h"

namespace platform::d3d9 {

// What an image asks of a surface before it makes it its back buffer: a live surface (anything
// else is a ledger violation, thrown as LedgerViolation: on the platform it would crash), made
// by a Direct3D 9Ex device as a render target in a format that composition can show
// (D3DFMT_X8R8G8B8 or D3DFMT_A8R8G8B8). Any thread; never reads `*pointer` unless it is live.
struct BackBufferCheck {
  Surface* surface = nullptr;  // the live surface; null only when `rejection` says why
  std::string rejection;       // why the image cannot use it; empty when it can
};
BackBufferCheck CheckBackBuffer(const void* pointer);

}  // namespace platform::d3d9
