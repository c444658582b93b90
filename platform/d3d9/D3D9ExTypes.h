#pragma once

#include <cstddef>
#include <cstdint>

// The Direct3D 9Ex structures and constants that creating a device takes, under the names, at the
// scope and at the layouts that <d3d9.h> gives them.
#if defined(_WIN32)

#include <d3d9.h>

#else

#include "platform/d3d9/D3D9Types.h"

inline constexpr UINT D3D_SDK_VERSION = 32;
inline constexpr UINT D3DADAPTER_DEFAULT = 0;

enum D3DDEVTYPE : std::uint32_t {
  D3DDEVTYPE_HAL = 1,
};

enum D3DSWAPEFFECT : std::uint32_t {
  D3DSWAPEFFECT_DISCARD = 1,
};

// Behaviour flags of CreateDeviceEx.
inline constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
inline constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;

// D3DPRESENT_PARAMETERS::Flags.
inline constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
inline constexpr DWORD D3DPRESENTFLAG_VIDEO = 0x10;

inline constexpr UINT D3DPRESENT_INTERVAL_ONE = 1;

struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

// The full-screen display mode of CreateDeviceEx; only ever passed as null here (windowed).
struct D3DDISPLAYMODEEX;

#endif

#if defined(__i386__)
// The renderer library's 32-bit process sees exactly these offsets.
static_assert(sizeof(D3DPRESENT_PARAMETERS) == 56);
static_assert(offsetof(D3DPRESENT_PARAMETERS, BackBufferWidth) == 0);
static_assert(offsetof(D3DPRESENT_PARAMETERS, BackBufferHeight) == 4);
static_assert(offsetof(D3DPRESENT_PARAMETERS, BackBufferFormat) == 8);
static_assert(offsetof(D3DPRESENT_PARAMETERS, BackBufferCount) == 12);
static_assert(offsetof(D3DPRESENT_PARAMETERS, MultiSampleType) == 16);
static_assert(offsetof(D3DPRESENT_PARAMETERS, MultiSampleQuality) == 20);
static_assert(offsetof(D3DPRESENT_PARAMETERS, SwapEffect) == 24);
static_assert(offsetof(D3DPRESENT_PARAMETERS, hDeviceWindow) == 28);
static_assert(offsetof(D3DPRESENT_PARAMETERS, Windowed) == 32);
static_assert(offsetof(D3DPRESENT_PARAMETERS, EnableAutoDepthStencil) == 36);
static_assert(offsetof(D3DPRESENT_PARAMETERS, AutoDepthStencilFormat) == 40);
static_assert(offsetof(D3DPRESENT_PARAMETERS, Flags) == 44);
static_assert(offsetof(D3DPRESENT_PARAMETERS, FullScreen_RefreshRateInHz) == 48);
static_assert(offsetof(D3DPRESENT_PARAMETERS, PresentationInterval) == 52);
#endif
