#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "orvex/DX9VideoControl.h"
#include "platform/d3d9/IDirect3D9Ex.h"
#include "platform/dxva2/IDXVAHD_Device.h"
#include "platform/wpf/Window.h"

namespace ORVEX::UI::WPF {

namespace {

constexpr DWORD kBehaviorFlags =
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;
constexpr D3DFORMAT kNV12 = static_cast<D3DFORMAT>('N' | ('V' << 8) | ('1' << 16) | ('2' << 24));

template <class Interface>
void ReleaseAndClear(Interface*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

// A list of exactly `count` entries, none for 0. Null when it cannot be allocated (a driver
// may report any count): the caller treats that as a failed step instead of throwing.
template <class Entry>
std::unique_ptr<Entry[]> AllocateList(UINT count) {
  if (count == 0)
    return nullptr;
  try {
    return std::unique_ptr<Entry[]>(new (std::nothrow) Entry[count]());
  } catch (const std::bad_alloc&) {
    // A size that overflows may be reported by throwing even from the non-throwing form.
    return nullptr;
  }
}

D3DPRESENT_PARAMETERS PresentParametersFor(HWND window) {
  D3DPRESENT_PARAMETERS parameters;
  std::memset(&parameters, 0, sizeof parameters);
  parameters.BackBufferWidth = 0;
  parameters.BackBufferHeight = 0;
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.BackBufferCount = 1;
  parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
  parameters.MultiSampleQuality = 0;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = window;
  parameters.Windowed = 1;
  parameters.EnableAutoDepthStencil = 0;
  parameters.AutoDepthStencilFormat = D3DFMT_UNKNOWN;
  parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_VIDEO;
  parameters.FullScreen_RefreshRateInHz = 0;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  return parameters;
}

// Progressive 1920 x 1080 at 60 frames per second, in and out.
DXVAHD_CONTENT_DESC ContentDescription() {
  DXVAHD_CONTENT_DESC desc;
  desc.InputFrameFormat = DXVAHD_FRAME_FORMAT_PROGRESSIVE;
  desc.InputFrameRate = {60, 1};
  desc.InputWidth = 1920;
  desc.InputHeight = 1080;
  desc.OutputFrameRate = {60, 1};
  desc.OutputWidth = 1920;
  desc.OutputHeight = 1080;
  return desc;
}

using FormatQuery = HRESULT (STDMETHODCALLTYPE IDXVAHD_Device::*)(UINT, D3DFORMAT*);

// Whether `wanted` is among the `count` formats that `query` lists. The list is freed on
// return.
bool ListsFormat(IDXVAHD_Device* device, FormatQuery query, UINT count, D3DFORMAT wanted) {
  std::unique_ptr<D3DFORMAT[]> formats = AllocateList<D3DFORMAT>(count);
  if (count != 0 && formats == nullptr)
    return false;
  if (FAILED((device->*query)(count, formats.get())))
    return false;
  const D3DFORMAT* begin = formats.get();
  const D3DFORMAT* end = begin + count;
  return std::find(begin, end, wanted) != end;
}

// Whether one of the `count` processors that the device lists can be created; each is tried in
// list order until the first one that can, which is released at once. The list is freed on
// return.
bool CreatesProcessor(IDXVAHD_Device* device, UINT count) {
  std::unique_ptr<DXVAHD_VPCAPS[]> processors = AllocateList<DXVAHD_VPCAPS>(count);
  if (count != 0 && processors == nullptr)
    return false;
  if (FAILED(device->GetVideoProcessorCaps(count, processors.get())))
    return false;
  for (UINT i = 0; i < count; ++i) {
    IDXVAHD_VideoProcessor* processor = nullptr;
    if (SUCCEEDED(device->CreateVideoProcessor(&processors[i].VPGuid, &processor))) {
      ReleaseAndClear(processor);
      return true;
    }
  }
  return false;
}

// The mode that a DXVA-HD device decides: kDXVAHDMode if it serves the content, else kDX9Mode.
// Every list it takes is freed before it returns.
std::int32_t ModeOfVideoDevice(IDXVAHD_Device* device) {
  DXVAHD_VPDEVCAPS caps;
  std::memset(&caps, 0, sizeof caps);
  if (FAILED(device->GetVideoProcessorDeviceCaps(&caps)) || caps.MaxInputStreams == 0)
    return DX9VideoControl::kDX9Mode;
  if (!ListsFormat(device, &IDXVAHD_Device::GetVideoProcessorOutputFormats, caps.OutputFormatCount,
                   D3DFMT_X8R8G8B8))
    return DX9VideoControl::kDX9Mode;
  if (!ListsFormat(device, &IDXVAHD_Device::GetVideoProcessorInputFormats, caps.InputFormatCount,
                   kNV12))
    return DX9VideoControl::kDX9Mode;
  if (!CreatesProcessor(device, caps.VideoProcessorCount))
    return DX9VideoControl::kDX9Mode;
  return DX9VideoControl::kDXVAHDMode;
}

}  // namespace

void DX9VideoControl::detectVideoMode() {
  platform::wpf::Window* window = platform::wpf::Window::GetWindow(this);
  if (window == nullptr)
    return;
  HWND handle = reinterpret_cast<HWND>(platform::wpf::WindowInteropHelper(window).Handle());

  IDirect3D9Ex* direct3D = nullptr;
  IDirect3DDevice9Ex* direct3DDevice = nullptr;
  IDXVAHD_Device* videoDevice = nullptr;
  // Newest first, each only if it exists.
  auto releaseAll = [&] {
    ReleaseAndClear(videoDevice);
    ReleaseAndClear(direct3DDevice);
    ReleaseAndClear(direct3D);
  };

  if (FAILED(platform::d3d9::Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3D))) {
    releaseAll();
    return;
  }
  D3DPRESENT_PARAMETERS presentParameters = PresentParametersFor(handle);
  if (FAILED(direct3D->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, handle, kBehaviorFlags,
                                      &presentParameters, nullptr, &direct3DDevice))) {
    // Without a Direct3D 9Ex device nothing is decided; a later load probes again.
    releaseAll();
    return;
  }

  std::int32_t mode = kDX9Mode;
  const DXVAHD_CONTENT_DESC content = ContentDescription();
  if (SUCCEEDED(platform::dxva2::DXVAHD_CreateDevice(
          direct3DDevice, &content, DXVAHD_DEVICE_USAGE_PLAYBACK_NORMAL, nullptr, &videoDevice)))
    mode = ModeOfVideoDevice(videoDevice);
  releaseAll();
  sMode.store(mode);
}

}  // namespace ORVEX::UI::WPF
