#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/IDirect3D9Ex.h"
#include "tests/host/HostFixture.h"

namespace {

using ORVEX::UI::WPF::DX9VideoControl;
using ORVEX::UI::WPF::DX9VideoControlTestAccess;

// Whether this build's Direct3D gives a Direct3D 9Ex device on a window: ours always does; the
// win32 suite runs under Wine's null display driver, where the real one cannot.
#if defined(_WIN32)
constexpr bool kPlatformGivesADevice = false;
#else
constexpr bool kPlatformGivesADevice = true;
#endif

// Asks the platform itself for the device that the probe asks for on `window`.
bool PlatformGivesADeviceOn(HWND window) {
  IDirect3D9Ex* direct3D = nullptr;
  if (FAILED(platform::d3d9::Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3D)))
    return false;
  D3DPRESENT_PARAMETERS parameters;
  std::memset(&parameters, 0, sizeof parameters);
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.BackBufferCount = 1;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = window;
  parameters.Windowed = 1;
  parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_VIDEO;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  IDirect3DDevice9Ex* device = nullptr;
  const bool made = SUCCEEDED(direct3D->CreateDeviceEx(
      D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
      D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE,
      &parameters, nullptr, &device));
  if (device != nullptr)
    device->Release();
  direct3D->Release();
  return made;
}

class PlatformProbeTest : public host_test::HostTest {
 protected:
  // Runs what the platform posted: lifetime events among it.
  static void Pump() { platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue(); }
};

// In auto mode the first load probes the build's own Direct3D. Where the window gets no
// Direct3D 9Ex device the mode stays automatic and the host stays empty, load after load, until
// the mode is fixed; where it gets one the probe decides, and the host makes that presenter.
TEST_F(PlatformProbeTest, DecidesOnlyWhereTheWindowGetsADirect3D9ExDevice) {
  const HWND handle =
      reinterpret_cast<HWND>(platform::wpf::WindowInteropHelper(window.get()).Handle());
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(PlatformGivesADeviceOn(handle), kPlatformGivesADevice);

  auto host = AddHost();
  Pump();
  if (!kPlatformGivesADevice) {
    for (int load = 0; load < 3; ++load) {
      EXPECT_EQ(Mode(), DX9VideoControl::kAutoMode) << "load " << load;
      EXPECT_EQ(host->Handle(), -1);
      EXPECT_EQ(host->Children().Count(), 0u);
      canvas->Children().Remove(host.get());
      Pump();
      canvas->Children().Add(host);
      window->UpdateLayout();
      Pump();
    }
    DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode);
    canvas->Children().Remove(host.get());
    Pump();
    canvas->Children().Add(host);
    window->UpdateLayout();
    Pump();
    EXPECT_NE(DX9VideoControlTestAccess::DX9ExPresenter(*host), nullptr);
    EXPECT_EQ(host->Handle(), 1);
  } else {
    const std::int32_t mode = Mode();
    ASSERT_TRUE(mode == DX9VideoControl::kDX9Mode || mode == DX9VideoControl::kDXVAHDMode) << mode;
    EXPECT_EQ(DX9VideoControlTestAccess::DX9ExPresenter(*host) != nullptr,
              mode == DX9VideoControl::kDX9Mode);
    EXPECT_EQ(DX9VideoControlTestAccess::DXVAPresenter(*host) != nullptr,
              mode == DX9VideoControl::kDXVAHDMode);
    EXPECT_EQ(host->Handle(), 1);
  }
  EXPECT_EQ(host->Children().Count(), 1u);
}

}  // namespace
