#include "tests/support/TestSurfaces.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/d3d9/SurfacePixels.h"

#if defined(_WIN32)
#include <mutex>
#else
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"
#endif

namespace test_surfaces {

namespace {

#if defined(_WIN32)
// Windowed on the desktop window (it only renders into its own targets) and multithreaded,
// since tests hand its surfaces to other threads.
D3DPRESENT_PARAMETERS DesktopParameters() {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.BackBufferWidth = 1;
  parameters.BackBufferHeight = 1;
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.BackBufferCount = 1;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = GetDesktopWindow();
  parameters.Windowed = TRUE;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return parameters;
}
constexpr DWORD kDeviceFlags =
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;

// The process's devices, made on first use and kept for its life: a device costs far more than a
// test, and Wine runs each one's work on a thread of its own.
IDirect3DDevice9* Device9Ex() {
  static IDirect3DDevice9Ex* device = nullptr;
  static std::once_flag made;
  // Threads that arrive during the first call wait for it. The attempt is made once: if it fails,
  // the pointer stays null and later calls return null without trying again.
  std::call_once(made, [] {
    IDirect3D9Ex* direct3D = nullptr;
    if (FAILED(Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3D)))
      return;
    D3DPRESENT_PARAMETERS parameters = DesktopParameters();
    if (FAILED(direct3D->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, GetDesktopWindow(),
                                        kDeviceFlags, &parameters, nullptr, &device)))
      device = nullptr;
    // The device keeps its own reference to the Direct3D object, so this one can go at once.
    direct3D->Release();
  });
  return device;
}

IDirect3DDevice9* PlainDevice9() {
  static IDirect3DDevice9* device = nullptr;
  static std::once_flag made;
  std::call_once(made, [] {
    IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (direct3D == nullptr)
      return;
    D3DPRESENT_PARAMETERS parameters = DesktopParameters();
    if (FAILED(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, GetDesktopWindow(),
                                      kDeviceFlags, &parameters, &device)))
      device = nullptr;
    direct3D->Release();
  });
  return device;
}

IDirect3DSurface9* Make(std::uint32_t width, std::uint32_t height, SurfaceKind kind) {
  // Only kOfPlainDevice9 comes from the plain device; the four other kinds share the 9Ex one.
  IDirect3DDevice9* device = kind == SurfaceKind::kOfPlainDevice9 ? PlainDevice9() : Device9Ex();
  if (device == nullptr) {
    ADD_FAILURE() << "no Direct3D device: is there a display?";
    return nullptr;
  }
  IDirect3DSurface9* surface = nullptr;
  // Stays a failure if no case matches, so the check below also catches a value outside the enum.
  HRESULT made = E_FAIL;
  switch (kind) {
    case SurfaceKind::kRenderTarget:
    case SurfaceKind::kOfPlainDevice9:
    case SurfaceKind::kA8R8G8B8RenderTarget:
    case SurfaceKind::kR5G6B5RenderTarget: {
      const D3DFORMAT format = kind == SurfaceKind::kA8R8G8B8RenderTarget ? D3DFMT_A8R8G8B8
                               : kind == SurfaceKind::kR5G6B5RenderTarget ? D3DFMT_R5G6B5
                                                                          : D3DFMT_X8R8G8B8;
      // Lockable, so that tests fill and read it directly.
      made = device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                        &surface, nullptr);
      break;
    }
    case SurfaceKind::kOffscreenPlain:
      made = device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                                 &surface, nullptr);
      break;
  }
  if (FAILED(made)) {
    ADD_FAILURE() << "the device made no " << width << " x " << height << " surface: 0x" << std::hex
                  << static_cast<unsigned long>(made);
    return nullptr;
  }
  // A new surface's pixels are undefined on the platform.
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(surface->LockRect(&locked, nullptr, 0))) {
    // Only the visible bytes of each row are cleared, while the step between rows is the pitch,
    // which may be larger: 3 pixels of R5G6B5 are 6 bytes, of the other formats 12.
    const std::size_t rowBytes =
        static_cast<std::size_t>(width) * (kind == SurfaceKind::kR5G6B5RenderTarget ? 2 : 4);
    auto* row = static_cast<unsigned char*>(locked.pBits);
    for (std::uint32_t y = 0; y < height; ++y, row += locked.Pitch)
      std::fill(row, row + rowBytes, static_cast<unsigned char>(0));
    surface->UnlockRect();
  }
  return surface;
}
#else
IDirect3DSurface9* Make(std::uint32_t width, std::uint32_t height, SurfaceKind kind) {
  // Starts from the description's defaults, which kRenderTarget uses as they are; the other cases
  // change one field each.
  platform::d3d9::SurfaceKind made;
  switch (kind) {
    case SurfaceKind::kRenderTarget:
      break;
    case SurfaceKind::kA8R8G8B8RenderTarget:
      made.format = D3DFMT_A8R8G8B8;
      break;
    case SurfaceKind::kR5G6B5RenderTarget:
      made.format = D3DFMT_R5G6B5;
      break;
    case SurfaceKind::kOffscreenPlain:
      made.usage = 0;
      break;
    case SurfaceKind::kOfPlainDevice9:
      made.madeByDevice9Ex = false;
      break;
  }
  return platform::d3d9::Surface::Create(width, height, made);
}
#endif

}  // namespace

IDirect3DSurface9* CreateSurface(std::uint32_t width, std::uint32_t height, SurfaceKind kind) {
  return Make(width, height, kind);
}

void Fill(IDirect3DSurface9* surface, std::uint32_t pixel) {
  D3DSURFACE_DESC desc{};
  D3DLOCKED_RECT locked{};
  // GetDesc comes first, so a failure there leaves no lock to undo.
  if (FAILED(surface->GetDesc(&desc)) || FAILED(surface->LockRect(&locked, nullptr, 0))) {
    ADD_FAILURE() << "the surface cannot be locked";
    return;
  }
  auto* row = static_cast<unsigned char*>(locked.pBits);
  for (UINT y = 0; y < desc.Height; ++y, row += locked.Pitch) {
    // Each pixel is written as four bytes, so the surface must have a 32-bit format: with R5G6B5
    // this would write twice the row's width.
    auto* pixels = reinterpret_cast<std::uint32_t*>(row);
    std::fill(pixels, pixels + desc.Width, pixel);
  }
  surface->UnlockRect();
}

std::vector<std::uint32_t> Pixels(IDirect3DSurface9* surface) {
  D3DSURFACE_DESC desc{};
  if (FAILED(surface->GetDesc(&desc))) {
    ADD_FAILURE() << "the surface does not describe itself";
    return {};
  }
  // Holds Width times Height entries without padding, whatever the surface's pitch: a 4 x 3
  // surface gives 12.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(desc.Width) * desc.Height);
  if (!platform::d3d9::ReadSurfacePixels(surface, desc.Width, desc.Height, pixels.data())) {
    ADD_FAILURE() << "the surface cannot be read";
    return {};
  }
  return pixels;
}

std::uint32_t ReferenceCount(IDirect3DSurface9* surface) {
  // Release returns the count left after it, so with one reference held the count goes 1, 2, 1 and
  // the result is 1. While other threads take or release references, the result is only a
  // momentary value.
  surface->AddRef();
  return surface->Release();
}

// Does nothing on Windows, so a test can call it without a platform check.
void StopRecordingObjectEvents() {
#if !defined(_WIN32)
  platform::d3d9::ObjectLedger::Instance().SetRecording(false);
#endif
}

}  // namespace test_surfaces
