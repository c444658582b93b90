#include <gtest/gtest.h>

#include "platform/d3d9/standin/Direct3DDevice9Ex.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"

// A removed device, as the platform removes one: its calls and its surfaces' locks fail, what
// the clean-up needs still works, and a surface keeps its device until it is released.
namespace {

using platform::d3d9::Direct3DDevice9Ex;
using platform::d3d9::ObjectLedger;

// Makes a lockable 8 by 4 render target whose reference the caller must release. A failed creation
// shows as a null return; its code reaches only callers that pass a result pointer.
IDirect3DSurface9* MakeTarget(IDirect3DDevice9Ex* device, HRESULT* result = nullptr) {
  IDirect3DSurface9* surface = nullptr;
  const HRESULT made = device->CreateRenderTarget(8, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                                  BOOL{1}, &surface, nullptr);
  if (result != nullptr)
    *result = made;
  return surface;
}

TEST(DeviceRemovalTest, ARemovedDevicesCallsAndItsSurfacesLocksFailWhileReleaseAndGetDescWork) {
  // A baseline, so that the later counts hold even if other objects are live in the ledger when
  // this test starts.
  const std::size_t liveBefore = ObjectLedger::Instance().LiveCount();
  Direct3DDevice9Ex* device = Direct3DDevice9Ex::Create();
  IDirect3DSurface9* surface = MakeTarget(device);
  ASSERT_NE(surface, nullptr);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
  ASSERT_EQ(surface->UnlockRect(), S_OK);
  EXPECT_EQ(device->CheckDeviceState(nullptr), S_OK);
  EXPECT_EQ(device->RefCount(), 2u) << "the creator's and the surface's";

  device->Remove();
  EXPECT_EQ(device->CheckDeviceState(nullptr), D3DERR_DEVICEREMOVED);
  EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3DERR_DEVICEREMOVED);
  // Starts as success, so the removal code checked below can only have come from the failed
  // creation.
  HRESULT made = S_OK;
  EXPECT_EQ(MakeTarget(device, &made), nullptr);
  EXPECT_EQ(made, D3DERR_DEVICEREMOVED);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(surface->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);

  // The device goes with the last of its surfaces, whichever is released last.
  device->Release();
  // The creator's reference is gone but the surface still holds its own, so both objects count:
  // baseline plus 2. Releasing the surface then destroys it and gives up the last reference to the
  // device.
  EXPECT_EQ(ObjectLedger::Instance().LiveCount(), liveBefore + 2);
  surface->Release();
  EXPECT_EQ(ObjectLedger::Instance().LiveCount(), liveBefore);
}

TEST(DeviceRemovalTest, RemovingEveryDeviceReachesThoseMadeBeforeAndNoneMadeAfter) {
  Direct3DDevice9Ex* before = Direct3DDevice9Ex::Create();
  // Called between the two creations, so it must mark the first device and leave no lasting state
  // that would also remove the second.
  Direct3DDevice9Ex::RemoveAll();
  Direct3DDevice9Ex* after = Direct3DDevice9Ex::Create();
  EXPECT_TRUE(before->Removed());
  EXPECT_FALSE(after->Removed());
  IDirect3DSurface9* surface = MakeTarget(after);
  ASSERT_NE(surface, nullptr);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
  EXPECT_EQ(surface->UnlockRect(), S_OK);
  surface->Release();
  before->Release();
  after->Release();
}

TEST(DeviceRemovalTest, ASurfaceLockedWhenItsDeviceGoesCanStillBeUnlocked) {
  Direct3DDevice9Ex* device = Direct3DDevice9Ex::Create();
  IDirect3DSurface9* surface = MakeTarget(device);
  ASSERT_NE(surface, nullptr);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
  device->Remove();
  // The unlock succeeds although the device is gone, so code caught by a removal in mid-lock can
  // still finish its clean-up. Only the next lock reports the removal.
  EXPECT_EQ(surface->UnlockRect(), S_OK);
  EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3DERR_DEVICEREMOVED);
  surface->Release();
  device->Release();
}

}  // namespace
