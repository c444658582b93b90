#include "renderer/RenderDevice.h"

#include <mutex>

#if defined(_WIN32)
#include "platform/d3d9/IDirect3D9Ex.h"
#else
#include "platform/d3d9/standin/Direct3DDevice9Ex.h"
#endif

namespace renderer {

namespace {

#if defined(_WIN32)
// Multithreaded, since every stream's thread renders with it. Windowed on the desktop, as it only
// renders into its own targets.
IDirect3DDevice9Ex* MakeDevice() {
  IDirect3D9Ex* direct3D = nullptr;
  if (FAILED(Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3D)))
    return nullptr;
  D3DPRESENT_PARAMETERS parameters{};
  parameters.BackBufferWidth = 1;
  parameters.BackBufferHeight = 1;
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.BackBufferCount = 1;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = GetDesktopWindow();
  parameters.Windowed = TRUE;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  const DWORD flags =
      D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;
  IDirect3DDevice9Ex* device = nullptr;
  if (FAILED(direct3D->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, GetDesktopWindow(), flags,
                                      &parameters, nullptr, &device)))
    device = nullptr;
  direct3D->Release();
  return device;
}
#else
// The renderer library's own device, not the hardware probe's: the adapter profile that tests
// script for the probe does not answer for it.
IDirect3DDevice9Ex* MakeDevice() {
  return platform::d3d9::Direct3DDevice9Ex::Create();
}
#endif

struct Shared {
  std::mutex mutex;
  IDirect3DDevice9Ex* current = nullptr;  // one reference of its own while set
  std::uint64_t users = 0;                // references handed out for `current`
  std::uint64_t created = 0;
};

// Never destroyed: renderers may let go during static destruction.
Shared& State() {
  static auto* state = new Shared;
  return *state;
}

}  // namespace

IDirect3DDevice9Ex* RenderDevice::Acquire() {
  Shared& state = State();
  std::lock_guard lock(state.mutex);
  if (state.current == nullptr) {
    state.current = MakeDevice();
    if (state.current == nullptr)
      return nullptr;
    ++state.created;
    state.users = 0;
  }
  ++state.users;
  state.current->AddRef();
  return state.current;
}

void RenderDevice::Release(IDirect3DDevice9Ex* device) {
  if (device == nullptr)
    return;
  Shared& state = State();
  {
    std::lock_guard lock(state.mutex);
    if (device == state.current && --state.users == 0) {
      state.current->Release();
      state.current = nullptr;
    }
  }
  device->Release();
}

void RenderDevice::Retire(IDirect3DDevice9Ex* device) {
  Shared& state = State();
  std::lock_guard lock(state.mutex);
  if (device == nullptr || device != state.current)
    return;
  // Users of the retired device give their references back to the device alone.
  state.current->Release();
  state.current = nullptr;
  state.users = 0;
}

std::uint64_t RenderDevice::CreatedCount() {
  Shared& state = State();
  std::lock_guard lock(state.mutex);
  return state.created;
}

}  // namespace renderer
