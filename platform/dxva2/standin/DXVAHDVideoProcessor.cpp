#include "platform/dxva2/standin/DXVAHDVideoProcessor.h"

namespace platform::dxva2 {

DXVAHDVideoProcessor::DXVAHDVideoProcessor(const GUID& vpGuid)
    : ComObject(kType, static_cast<IDXVAHD_VideoProcessor*>(this)), vpGuid_(vpGuid) {}

DXVAHDVideoProcessor* DXVAHDVideoProcessor::Create(const GUID& vpGuid) {
  return new DXVAHDVideoProcessor(vpGuid);
}

HRESULT STDMETHODCALLTYPE DXVAHDVideoProcessor::QueryInterface(const GUID&, void** object) {
  if (object != nullptr)
    *object = nullptr;
  return E_NOINTERFACE;
}

}  // namespace platform::dxva2
