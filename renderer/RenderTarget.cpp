#include "renderer/RenderTarget.h"

#include <algorithm>

#if defined(_WIN32)
#include <mutex>
#else
#include "platform/d3d9/standin/Surface.h"
#endif

namespace renderer {

namespace {

#if defined(_WIN32)
// One device for every stream, made on first use and kept for the process's life: multithreaded,
// since every stream's thread renders with it. Windowed on the desktop, as it only renders into
// its own targets.
IDirect3DDevice9Ex* EngineDevice() {
  static IDirect3DDevice9Ex* device = nullptr;
  static std::once_flag made;
  std::call_once(made, [] {
    IDirect3D9Ex* direct3D = nullptr;
    if (FAILED(Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3D)))
      return;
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
    if (FAILED(direct3D->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, GetDesktopWindow(),
                                        flags, &parameters, nullptr, &device)))
      device = nullptr;
    direct3D->Release();
  });
  return device;
}

IDirect3DSurface9* MakeSurface(std::uint32_t width, std::uint32_t height) {
  IDirect3DDevice9Ex* device = EngineDevice();
  IDirect3DSurface9* surface = nullptr;
  if (device == nullptr ||
      FAILED(device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                        TRUE, &surface, nullptr)))
    return nullptr;
  return surface;
}
#else
IDirect3DSurface9* MakeSurface(std::uint32_t width, std::uint32_t height) {
  return platform::d3d9::Surface::Create(width, height);
}
#endif

}  // namespace

RenderTarget CreateRenderTarget(std::uint32_t width, std::uint32_t height, std::uint32_t fill) {
  IDirect3DSurface9* surface = MakeSurface(width, height);
  if (surface == nullptr)
    return {};
  D3DLOCKED_RECT locked{};
  if (FAILED(surface->LockRect(&locked, nullptr, 0))) {
    surface->Release();
    return {};
  }
  auto* row = static_cast<unsigned char*>(locked.pBits);
  for (std::uint32_t y = 0; y < height; ++y, row += locked.Pitch) {
    auto* pixels = reinterpret_cast<std::uint32_t*>(row);
    std::fill(pixels, pixels + width, fill);
  }
  surface->UnlockRect();
  return {surface, width, height};
}

std::uint32_t ReferenceCount(IDirect3DSurface9* surface) {
#if defined(_WIN32)
  surface->AddRef();
  return surface->Release();
#else
  // Read without a count change, which our Direct3D's ledger would record.
  return static_cast<platform::d3d9::Surface*>(surface)->RefCount();
#endif
}

}  // namespace renderer
