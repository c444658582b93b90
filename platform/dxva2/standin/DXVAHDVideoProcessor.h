/*
 * Declares a reference-counted video processor that does no video work and only carries the GUID
 * it was made for. Callers reach it through the interface, whose counting calls go on to the
 * ComObject base.
 */
#pragma once

#include "platform/d3d9/standin/ComObject.h"
#include "platform/dxva2/DXVAHDTypes.h"
#include "platform/dxva2/IDXVAHD_VideoProcessor.h"

namespace platform::dxva2 {

// The stand-in video processor that IDXVAHD_Device::CreateVideoProcessor makes.
class DXVAHDVideoProcessor final : public IDXVAHD_VideoProcessor, public d3d9::ComObject {
 public:
  static constexpr const char* kType = "IDXVAHD_VideoProcessor";

  // A new processor with a count of 1.
  static DXVAHDVideoProcessor* Create(const GUID& vpGuid);

  HRESULT STDMETHODCALLTYPE QueryInterface(const GUID& iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

  const GUID& VPGuid() const noexcept { return vpGuid_; }

 private:
  // Private, so that instances come from Create, on the heap.
  explicit DXVAHDVideoProcessor(const GUID& vpGuid);

  const GUID vpGuid_;
};

}  // namespace platform::dxva2
