#pragma once

#include "platform/d3d9/IDirect3DDevice9Ex.h"
#include "platform/dxva2/DXVAHDTypes.h"
#include "platform/dxva2/IDXVAHD_VideoProcessor.h"

namespace platform::dxva2 {

// A DXVA-HD device: what the video-path probe asks of it.
class IDXVAHD_Device : public win32::IUnknown {
 public:
  virtual HRESULT GetVideoProcessorDeviceCaps(DXVAHD_VPDEVCAPS* caps) = 0;
  // Fill `count` entries; `count` is the one the capabilities report, `formats` may be null
  // when it is 0.
  virtual HRESULT GetVideoProcessorOutputFormats(UINT count, D3DFORMAT* formats) = 0;
  virtual HRESULT GetVideoProcessorInputFormats(UINT count, D3DFORMAT* formats) = 0;
  virtual HRESULT GetVideoProcessorCaps(UINT count, DXVAHD_VPCAPS* caps) = 0;
  // On failure `*processor` is null.
  virtual HRESULT CreateVideoProcessor(const GUID* vpGuid, IDXVAHD_VideoProcessor** processor) = 0;

 protected:
  ~IDXVAHD_Device() = default;
};

// The entry point of dxva2.dll. On failure `*device` is null.
HRESULT DXVAHD_CreateDevice(d3d9::IDirect3DDevice9Ex* direct3DDevice,
                            const DXVAHD_CONTENT_DESC* contentDesc, DXVAHD_DEVICE_USAGE usage,
                            PDXVAHDSW_Plugin plugin, IDXVAHD_Device** device);

}  // namespace platform::dxva2
