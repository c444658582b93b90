#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/d3d9/D3D9ExTypes.h"
#include "platform/dxva2/DXVAHDTypes.h"

namespace platform::dxva2 {

enum class AdapterCall : std::uint8_t {
  kDirect3DCreate9Ex,
  kCreateDeviceEx,
  kDXVAHD_CreateDevice,
  kGetVideoProcessorDeviceCaps,
  kGetVideoProcessorOutputFormats,
  kGetVideoProcessorInputFormats,
  kGetVideoProcessorCaps,
  kCreateVideoProcessor,
};

struct CreateDeviceExArguments {
  UINT adapter = 0;
  D3DDEVTYPE deviceType{};
  HWND focusWindow = nullptr;
  DWORD behaviorFlags = 0;
  // The raw bytes of the present parameters; empty when none were given.
  std::vector<std::uint8_t> presentParameters;
  bool fullscreenModeGiven = false;
};

struct DXVAHDCreateDeviceArguments {
  // The ledger serial of the Direct3D device given; 0 when it was none or not live.
  std::uint64_t direct3DDeviceSerial = 0;
  // The raw bytes of the content description; empty when none was given.
  std::vector<std::uint8_t> contentDesc;
  DXVAHD_DEVICE_USAGE usage{};
  bool pluginGiven = false;
};

// The arguments that the Direct3D 9Ex and DXVA-HD stand-ins received, for tests to read. Each
// call kind keeps the arguments of its latest call.
struct AdapterCalls {
  std::vector<AdapterCall> order;  // every call, in the order made
  std::optional<UINT> sdkVersion;
  std::optional<CreateDeviceExArguments> createDeviceEx;
  std::optional<DXVAHDCreateDeviceArguments> dxvahdCreateDevice;
  // The counts given to the three list calls.
  std::optional<UINT> outputFormatCount;
  std::optional<UINT> inputFormatCount;
  std::optional<UINT> processorCount;
  // The GUID of every CreateVideoProcessor call, in order.
  std::vector<GUID> processorsTried;
};

// Any thread.
AdapterCalls RecordedAdapterCalls();
void ClearAdapterCalls();
// For the stand-ins: `record` edits the record under its lock.
void RecordAdapterCall(const std::function<void(AdapterCalls&)>& record);

}  // namespace platform::dxva2
