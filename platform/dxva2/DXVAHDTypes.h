#pragma once

#include <cstddef>
#include <cstdint>

// The DXVA-HD structures and constants that probing a video processor takes, under the names, at
// the scope and at the layouts that <dxvahd.h> gives them.
#if defined(_WIN32)

#include <d3d9.h>
#include <dxvahd.h>

#else

#include "platform/d3d9/D3D9Types.h"

enum DXVAHD_FRAME_FORMAT : std::uint32_t {
  DXVAHD_FRAME_FORMAT_PROGRESSIVE = 0,
};

enum DXVAHD_DEVICE_USAGE : std::uint32_t {
  DXVAHD_DEVICE_USAGE_PLAYBACK_NORMAL = 0,
};

enum DXVAHD_DEVICE_TYPE : std::uint32_t {
  DXVAHD_DEVICE_TYPE_HARDWARE = 0,
};

struct DXVAHD_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};

struct DXVAHD_CONTENT_DESC {
  DXVAHD_FRAME_FORMAT InputFrameFormat;
  DXVAHD_RATIONAL InputFrameRate;
  UINT InputWidth;
  UINT InputHeight;
  DXVAHD_RATIONAL OutputFrameRate;
  UINT OutputWidth;
  UINT OutputHeight;
};

struct DXVAHD_VPDEVCAPS {
  DXVAHD_DEVICE_TYPE DeviceType;
  UINT DeviceCaps;
  UINT FeatureCaps;
  UINT FilterCaps;
  UINT InputFormatCaps;
  D3DPOOL InputPool;
  UINT OutputFormatCount;
  UINT InputFormatCount;
  UINT VideoProcessorCount;
  UINT MaxInputStreams;
  UINT MaxStreamStates;
};

struct DXVAHD_VPCAPS {
  GUID VPGuid;
  UINT PastFrames;
  UINT FutureFrames;
  UINT ProcessorCaps;
  UINT ITelecineCaps;
  UINT CustomRateCount;
};

// A software video processor; only ever passed as null here (the hardware's own is wanted).
using PDXVAHDSW_Plugin = HRESULT(WINAPI*)(UINT size, void* callbacks);

#endif

#if defined(__i386__)
// The renderer library's 32-bit process sees exactly these offsets.
static_assert(sizeof(DXVAHD_RATIONAL) == 8);
static_assert(sizeof(DXVAHD_CONTENT_DESC) == 36);
static_assert(offsetof(DXVAHD_CONTENT_DESC, InputFrameFormat) == 0);
static_assert(offsetof(DXVAHD_CONTENT_DESC, InputFrameRate) == 4);
static_assert(offsetof(DXVAHD_CONTENT_DESC, InputWidth) == 12);
static_assert(offsetof(DXVAHD_CONTENT_DESC, InputHeight) == 16);
static_assert(offsetof(DXVAHD_CONTENT_DESC, OutputFrameRate) == 20);
static_assert(offsetof(DXVAHD_CONTENT_DESC, OutputWidth) == 28);
static_assert(offsetof(DXVAHD_CONTENT_DESC, OutputHeight) == 32);
static_assert(sizeof(DXVAHD_VPDEVCAPS) == 44);
static_assert(offsetof(DXVAHD_VPDEVCAPS, OutputFormatCount) == 24);
static_assert(offsetof(DXVAHD_VPDEVCAPS, InputFormatCount) == 28);
static_assert(offsetof(DXVAHD_VPDEVCAPS, VideoProcessorCount) == 32);
static_assert(offsetof(DXVAHD_VPDEVCAPS, MaxInputStreams) == 36);
static_assert(offsetof(DXVAHD_VPDEVCAPS, MaxStreamStates) == 40);
static_assert(sizeof(DXVAHD_VPCAPS) == 36);
static_assert(offsetof(DXVAHD_VPCAPS, VPGuid) == 0);
static_assert(offsetof(DXVAHD_VPCAPS, PastFrames) == 16);
static_assert(offsetof(DXVAHD_VPCAPS, CustomRateCount) == 32);
#endif
