#pragma once

#include <cstddef>
#include <cstdint>

// The Direct3D 9 types and constants that the system and the stand-ins use, under the names and
// at the scope that <d3d9.h> gives them. Several of the real names are macros: use them
// unqualified.
#if defined(_WIN32)

#include <d3d9.h>

#else

#include "platform/win32/WinTypes.h"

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
// LockRect flags.
inline constexpr DWORD D3DLOCK_READONLY = 0x10;

inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
// The device is gone (a driver reset, the adapter removed): everything made by it must be
// released and a new device made.
inline constexpr HRESULT D3DERR_DEVICEREMOVED = static_cast<HRESULT>(0x88760870u);
// The device stopped responding; like a removed device, it must be made anew.
inline constexpr HRESULT D3DERR_DEVICEHUNG = static_cast<HRESULT>(0x88760874u);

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
  INT Pitch;
  void* pBits;
};

#endif

#if defined(__i386__)
static_assert(sizeof(D3DSURFACE_DESC) == 32);
static_assert(offsetof(D3DSURFACE_DESC, Usage) == 8);
static_assert(offsetof(D3DSURFACE_DESC, Width) == 24);
#endif
