#pragma once

#include <cstdint>

#include "platform/win32/WinTypes.h"

namespace platform::d3d9 {

using win32::DWORD;
using win32::HRESULT;
using win32::UINT;

enum D3DFORMAT : std::uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  UINT Width;
  UINT Height;
};

struct D3DLOCKED_RECT {
  std::int32_t Pitch;
  void* pBits;
};

}  // namespace platform::d3d9
