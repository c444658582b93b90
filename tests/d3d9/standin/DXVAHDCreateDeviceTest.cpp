#include <gtest/gtest.h>

#include "platform/d3d9/standin/Direct3DDevice9Ex.h"
#include "platform/d3d9/standin/LedgerViolation.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"
#include "platform/dxva2/IDXVAHD_Device.h"

namespace {

using platform::d3d9::Direct3DDevice9Ex;
using platform::d3d9::ObjectLedger;
using namespace platform::dxva2;

// The device argument as the platform takes it: a live 9Ex device works, something else live or
// nothing is refused, and a released device is a ledger violation (a crash on the platform).
TEST(DXVAHDCreateDeviceTest, TakesOnlyALiveDirect3D9ExDevice) {
  ObjectLedger::Instance().Reset();
  const DXVAHD_CONTENT_DESC content{};
  IDXVAHD_Device* made = nullptr;

  Direct3DDevice9Ex* device = Direct3DDevice9Ex::Create();
  ASSERT_EQ(
      DXVAHD_CreateDevice(device, &content, DXVAHD_DEVICE_USAGE_PLAYBACK_NORMAL, nullptr, &made),
      S_OK);
  ASSERT_NE(made, nullptr);
  made->Release();

  platform::d3d9::Surface* surface = platform::d3d9::Surface::Create(1, 1);
  IDirect3DDevice9Ex* notADevice =
      reinterpret_cast<IDirect3DDevice9Ex*>(static_cast<IDirect3DSurface9*>(surface));
  for (IDirect3DDevice9Ex* refused : {static_cast<IDirect3DDevice9Ex*>(nullptr), notADevice}) {
    EXPECT_EQ(
        DXVAHD_CreateDevice(refused, &content, DXVAHD_DEVICE_USAGE_PLAYBACK_NORMAL, nullptr, &made),
        E_INVALIDARG);
    EXPECT_EQ(made, nullptr);
  }
  surface->Release();
  EXPECT_EQ(ObjectLedger::Instance().ViolationCount(), 0u);

  IDirect3DDevice9Ex* released = device;
  device->Release();
  EXPECT_THROW(
      DXVAHD_CreateDevice(released, &content, DXVAHD_DEVICE_USAGE_PLAYBACK_NORMAL, nullptr, &made),
      platform::d3d9::LedgerViolation);
  EXPECT_EQ(ObjectLedger::Instance().ViolationCount(), 1u);
  ObjectLedger::Instance().Reset();
}

}  // namespace
