#pragma once

#include "platform/win32/WinTypes.h"

namespace platform::d3d9 {

// A Direct3D 9Ex device. Nothing beyond IUnknown is called on it yet: the video-path probe only
// creates one and hands it to DXVA-HD.
class IDirect3DDevice9Ex : public win32::IUnknown {
 protected:
  ~IDirect3DDevice9Ex() = default;
};

}  // namespace platform::d3d9
