#pragma once

#include "platform/d3d9/D3D9Types.h"

#if !defined(_WIN32)

// A Direct3D 9Ex device. Nothing beyond IUnknown is called on it yet: the video-path probe only
// creates one and hands it to DXVA-HD.
class IDirect3DDevice9Ex : public IUnknown {
 protected:
  ~IDirect3DDevice9Ex() = default;
};

#endif
