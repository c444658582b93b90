#pragma once

#include "platform/d3d9/standin/Surface.h"
#include "tests/support/TestSurfaces.h"

// Only with our own Direct3D (Linux): what its surfaces offer tests beyond the platform's.
namespace test_surfaces {

// Our Direct3D's surface behind a pointer that CreateSurface made.
inline platform::d3d9::Surface* StandIn(IDirect3DSurface9* surface) {
  return static_cast<platform::d3d9::Surface*>(surface);
}

}  // namespace test_surfaces
