#pragma once

#include "platform/d3d9/IDirect3DDevice9Ex.h"
#include "platform/dxva2/DXVAHDTypes.h"
#include "platform/dxva2/IDXVAHD_VideoProcessor.h"

#if !defined(_WIN32)

// A DXVA-HD device: what the video-path probe asks of it.
class IDXVAHD_Device : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetVideoProcessorDeviceCaps(DXVAHD_VPDEVCAPS* caps) = 0;
  // Fill `count` entries; `count` is the one the capabilities report, `formats` may be null
  // when it is 0.
  virtual HRESULT STDMETHODCALLTYPE GetVideoProcessorOutputFormats(UINT count,
                                                                   D3DFORMAT* formats) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVideoProcessorInputFormats(UINT count,
                                                                  D3DFORMAT* formats) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVideoProcessorCaps(UINT count, DXVAHD_VPCAPS* caps) = 0;
  // On failure `*processor` is null.
  virtual HRESULT STDMETHODCALLTYPE CreateVideoProcessor(const GUID* vpGuid,
                                                         IDXVAHD_VideoProcessor** processor) = 0;

 protected:
  ~IDXVAHD_Device() = default;
};

#endif

namespace platform::dxva2 {

// The entry point of dxva2.dll. On failure `*device` is null. On Windows it is looked up in
// dxva2.dll when first called: a system without it fails the call with E_NOINTERFACE.
HRESULT DXVAHD_CreateDevice(IDirect3DDevice9Ex* direct3DDevice,
                            const DXVAHD_CONTENT_DESC* contentDesc, DXVAHD_DEVICE_USAGE usage,
                            PDXVAHDSW_Plugin plugin, IDXVAHD_Device** device);

}  // namespace platform::dxva2
