/*
 * Answers the DXVA-HD device calls from the adapter profile instead of a driver. The creation
 * function and the device's own queries first record the call, then check arguments and profile,
 * so a rejected call is on record too. Each takes the profile anew, so a profile set between two
 * calls changes what an existing device answers next. Processors are made from their GUID alone
 * and keep no link to the device.
 */
#include <algorithm>
#include <cstring>

#include "platform/d3d9/standin/ComObject.h"
#include "platform/d3d9/standin/Direct3DDevice9Ex.h"
#include "platform/dxva2/IDXVAHD_Device.h"
#include "platform/dxva2/standin/AdapterCalls.h"
#include "platform/dxva2/standin/AdapterProfile.h"
#include "platform/dxva2/standin/DXVAHDVideoProcessor.h"

namespace platform::dxva2 {

namespace {

// A list call: fails as the profile says without touching `to`; else copies no more than
// `count` entries of `from` into `to` and leaves the rest of `to` alone.
template <class Entry, class Source, class Convert>
HRESULT AnswerList(HRESULT profileResult, UINT count, Entry* to, const std::vector<Source>& from,
                   Convert convert) {
  // The profile's failure comes before the argument check: a null list with a nonzero count still
  // gets the configured code, not E_INVALIDARG.
  if (FAILED(profileResult))
    return profileResult;
  // A null list is accepted with a count of 0; the loop then writes nothing and the profile's
  // result is returned.
  if (count != 0 && to == nullptr)
    return E_INVALIDARG;
  // With a count of 3 and one entry in the profile, filled is 1: to[0] is written, to[1] and to[2]
  // stay as they were, and the call still succeeds.
  const std::size_t filled = std::min<std::size_t>(count, from.size());
  for (std::size_t i = 0; i < filled; ++i)
    to[i] = convert(from[i]);
  return profileResult;
}

// The stand-in DXVA-HD device: it answers every query from the adapter profile. It holds no
// reference to the Direct3D device it was made on, so that the ledger shows the order in which
// its users release the two.
class DXVAHDDevice final : public IDXVAHD_Device, public d3d9::ComObject {
 public:
  // The base is given the interface pointer, the one callers hold; with two bases it can differ
  // from the address of the ComObject part.
  DXVAHDDevice() : ComObject("IDXVAHD_Device", static_cast<IDXVAHD_Device*>(this)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(const GUID&, void** object) override {
    if (object != nullptr)
      *object = nullptr;
    // Refuses every interface, IUnknown included, and nulls the caller's pointer when there is
    // one.
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

  HRESULT STDMETHODCALLTYPE GetVideoProcessorDeviceCaps(DXVAHD_VPDEVCAPS* caps) override {
    RecordAdapterCall([](AdapterCalls& calls) {
      calls.order.push_back(AdapterCall::kGetVideoProcessorDeviceCaps);
    });
    // Unlike in the list calls, a null argument is answered here before the profile's result is
    // looked at.
    if (caps == nullptr)
      return E_INVALIDARG;
    // One copy serves both the result and the caps, so they belong to the same profile even if
    // another thread sets a new one meanwhile.
    const AdapterProfile profile = CurrentAdapterProfile();
    if (FAILED(profile.results.getVideoProcessorDeviceCaps))
      return profile.results.getVideoProcessorDeviceCaps;
    *caps = profile.caps;
    return profile.results.getVideoProcessorDeviceCaps;
  }

  HRESULT STDMETHODCALLTYPE GetVideoProcessorOutputFormats(UINT count,
                                                           D3DFORMAT* formats) override {
    RecordAdapterCall([&](AdapterCalls& calls) {
      calls.order.push_back(AdapterCall::kGetVideoProcessorOutputFormats);
      // Stores the count as the caller passed it, not the number of entries filled; a later call
      // overwrites it.
      calls.outputFormatCount = count;
    });
    const AdapterProfile profile = CurrentAdapterProfile();
    return AnswerList(profile.results.getVideoProcessorOutputFormats, count, formats,
                      profile.outputFormats, Same);
  }

  HRESULT STDMETHODCALLTYPE GetVideoProcessorInputFormats(UINT count, D3DFORMAT* formats) override {
    RecordAdapterCall([&](AdapterCalls& calls) {
      calls.order.push_back(AdapterCall::kGetVideoProcessorInputFormats);
      calls.inputFormatCount = count;
    });
    const AdapterProfile profile = CurrentAdapterProfile();
    return AnswerList(profile.results.getVideoProcessorInputFormats, count, formats,
                      profile.inputFormats, Same);
  }

  HRESULT STDMETHODCALLTYPE GetVideoProcessorCaps(UINT count, DXVAHD_VPCAPS* caps) override {
    RecordAdapterCall([&](AdapterCalls& calls) {
      calls.order.push_back(AdapterCall::kGetVideoProcessorCaps);
      calls.processorCount = count;
    });
    const AdapterProfile profile = CurrentAdapterProfile();
    return AnswerList(profile.results.getVideoProcessorCaps, count, caps, profile.processors,
                      [](const GUID& guid) {
                        // Value-initialised, so the members other than VPGuid are 0 and not
                        // leftover stack contents.
                        DXVAHD_VPCAPS entry{};
                        entry.VPGuid = guid;
                        return entry;
                      });
  }

  HRESULT STDMETHODCALLTYPE CreateVideoProcessor(const GUID* vpGuid,
                                                 IDXVAHD_VideoProcessor** processor) override {
    RecordAdapterCall([&](AdapterCalls& calls) {
      calls.order.push_back(AdapterCall::kCreateVideoProcessor);
      // A null GUID is recorded as an all-zero one, so processorsTried gains an entry for every
      // call and keeps in step with the call order.
      calls.processorsTried.push_back(vpGuid != nullptr ? *vpGuid : GUID{});
    });
    if (processor == nullptr)
      return E_INVALIDARG;
    *processor = nullptr;
    if (vpGuid == nullptr)
      return E_INVALIDARG;
    const AdapterProfile profile = CurrentAdapterProfile();
    const auto& creatable = profile.creatableProcessors;
    // Only creatableProcessors decides. A GUID that GetVideoProcessorCaps lists from processors
    // can still be refused here, which lets a profile describe an adapter that offers a processor
    // it cannot create.
    if (std::find(creatable.begin(), creatable.end(), *vpGuid) == creatable.end())
      return profile.results.createVideoProcessorRefused;
    *processor = DXVAHDVideoProcessor::Create(*vpGuid);
    return S_OK;
  }

 private:
  // Identity conversion that lets the format lists share AnswerList with the processor caps.
  static D3DFORMAT Same(D3DFORMAT format) { return format; }
};

}  // namespace

HRESULT DXVAHD_CreateDevice(IDirect3DDevice9Ex* direct3DDevice,
                            const DXVAHD_CONTENT_DESC* contentDesc, DXVAHD_DEVICE_USAGE usage,
                            PDXVAHDSW_Plugin plugin, IDXVAHD_Device** device) {
  RecordAdapterCall([&](AdapterCalls& calls) {
    calls.order.push_back(AdapterCall::kDXVAHD_CreateDevice);
    DXVAHDCreateDeviceArguments arguments;
    // Serial 0 stands for a pointer that FromPointer does not recognise, null among them.
    arguments.direct3DDeviceSerial = d3d9::Direct3DDevice9Ex::FromPointer(direct3DDevice) != nullptr
                                         ? d3d9::ObjectLedger::Instance().SerialOf(direct3DDevice)
                                         : 0;
    if (contentDesc != nullptr) {
      // The description is copied byte for byte, so the record does not depend on the caller's
      // structure after the call. With a null contentDesc the buffer stays empty.
      arguments.contentDesc.resize(sizeof(DXVAHD_CONTENT_DESC));
      std::memcpy(arguments.contentDesc.data(), contentDesc, sizeof(DXVAHD_CONTENT_DESC));
    }
    arguments.usage = usage;
    arguments.pluginGiven = plugin != nullptr;
    calls.dxvahdCreateDevice = std::move(arguments);
  });
  if (device == nullptr)
    return E_INVALIDARG;
  *device = nullptr;
  // A released device (or no object at all) would crash the platform here.
  d3d9::ObjectLedger& ledger = d3d9::ObjectLedger::Instance();
  // A null device is not reported as a violation; it only gets E_INVALIDARG from the check below.
  if (direct3DDevice != nullptr && !ledger.IsLive(direct3DDevice)) {
    ledger.ReportViolation(
        "DXVAHD_CreateDevice was given a Direct3D device that is no live Direct3D object.");
  }
  if (d3d9::Direct3DDevice9Ex::FromPointer(direct3DDevice) == nullptr || contentDesc == nullptr)
    return E_INVALIDARG;
  // Read only after the arguments have passed, so E_INVALIDARG wins over a failure set in the
  // profile.
  const HRESULT result = CurrentAdapterProfile().results.dxvahdCreateDevice;
  if (FAILED(result))
    return result;
  *device = new DXVAHDDevice;
  // Returns the profile's own value, not S_OK, so a positive success code reaches the caller along
  // with the device.
  return result;
}

}  // namespace platform::dxva2
