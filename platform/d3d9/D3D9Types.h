#pragma once

#include <cstddef>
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
  D3DFMT_R5G6B5 = 23,
};

enum D3DRESOURCETYPE : std::uint32_t {
  D3DRTYPE_SURFACE = 1,
};

enum D3DPOOL : std::uint32_t {
  D3DPOOL_DEFAULT = 0,
  D3DPOOL_SYSTEMMEM = 2,
};

enum D3DMULTISAMPLE_TYPE : std::uint32_t {
  D3DMULTISAMPLE_NONE = 0,
};

// Usage flags of a resource.
inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width;
  UINT Height;
};

struct D3DLOCKED_RECT {
  std::int32_t Pitch;
  void* pBits;
};

#if defined(__i386__)
static_assert(sizeof(D3DSURFACE_DESC) == 32);
static_assert(offsetof(D3DSURFACE_DESC, Usage) == 8);
static_assert(offsetof(D3DSURFACE_DESC, Width) == 24);
#endif

}  // namespace platform::d3d9
