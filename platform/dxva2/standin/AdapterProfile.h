#pragma once

#include <vector>

#include "platform/dxva2/DXVAHDTypes.h"

namespace platform::dxva2 {

// What the graphics adapter answers through the Direct3D 9Ex and DXVA-HD stand-ins. Tests and
// the sample application set it; the stand-ins read it at each call.
struct AdapterProfile {
  // The result of each call. A failing one (the FAILED rule) makes the call create or fill
  // nothing; a positive one is a success like 0.
  struct Results {
    HRESULT direct3DCreate9Ex = S_OK;
    HRESULT createDeviceEx = S_OK;
    HRESULT dxvahdCreateDevice = S_OK;
    HRESULT getVideoProcessorDeviceCaps = S_OK;
    HRESULT getVideoProcessorOutputFormats = S_OK;
    HRESULT getVideoProcessorInputFormats = S_OK;
    HRESULT getVideoProcessorCaps = S_OK;
    // CreateVideoProcessor with a GUID that is not among `creatableProcessors`.
    HRESULT createVideoProcessorRefused = E_FAIL;
  } results;

  // Reported as it is by GetVideoProcessorDeviceCaps, counts included: a driver may report
  // counts that differ from the lists below.
  DXVAHD_VPDEVCAPS caps{};
  // A list call fills the first entries of the caller's list, no more than the count it is
  // given; entries past the end of a list here keep what the caller put there.
  std::vector<D3DFORMAT> outputFormats;
  std::vector<D3DFORMAT> inputFormats;
  // VPGuid of each processor entry; the entries' other members are 0.
  std::vector<GUID> processors;
  std::vector<GUID> creatableProcessors;

  // A DXVA-HD capable adapter: one input stream, X8R8G8B8 output, NV12 input, one processor
  // that can be created; counts matching the lists.
  static AdapterProfile Capable();
  // Sets the three counts in `caps` to the sizes of the lists.
  void MatchCountsToLists();
};

// Any thread. The profile starts out as AdapterProfile::Capable().
void SetAdapterProfile(AdapterProfile profile);
AdapterProfile CurrentAdapterProfile();
void ResetAdapterProfile();

}  // namespace platform::dxva2
