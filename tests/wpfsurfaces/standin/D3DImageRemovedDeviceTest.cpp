// What an image does with a surface whose device has been removed: it accepts it, as nothing it
// can ask of the surface tells, and composition, unable to read it, keeps showing the last
// picture it composed.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/d3d9/standin/Direct3DDevice9Ex.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"
#include "tests/support/TestSurfaces.h"

namespace {

using platform::d3d9::Direct3DDevice9Ex;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::CompositionThread;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;
using platform::wpf::Int32Rect;
using test_surfaces::Address;

IDirect3DSurface9* MakeTarget(IDirect3DDevice9Ex* device, std::uint32_t width, std::uint32_t height,
                              std::uint32_t pixel) {
  IDirect3DSurface9* surface = nullptr;
  EXPECT_EQ(device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                       BOOL{1}, &surface, nullptr),
            S_OK);
  if (surface != nullptr)
    test_surfaces::Fill(surface, pixel);
  return surface;
}

void Present(D3DImage& image, IDirect3DSurface9* surface) {
  image.Lock();
  image.SetBackBuffer(D3DResourceType::IDirect3DSurface9, Address(surface), true);
  image.AddDirtyRect(Int32Rect{0, 0, image.PixelWidth(), image.PixelHeight()});
  image.Unlock();
  CompositionThread::ComposeNow();
}

TEST(D3DImageRemovedDeviceTest, TheImageTakesTheSurfaceAndKeepsShowingItsLastPicture) {
  const std::size_t liveBefore = platform::d3d9::ObjectLedger::Instance().LiveCount();
  Direct3DDevice9Ex* device = Direct3DDevice9Ex::Create();
  // Sizes differ, so that a copy that fails must leave the front buffer's size alone too.
  IDirect3DSurface9* good = MakeTarget(device, 4, 2, 0xFF0000FFu);
  IDirect3DSurface9* unreadable = MakeTarget(device, 8, 8, 0xFFFF0000u);
  Ref<D3DImage> image = New<D3DImage>(96.0, 96.0);
  Present(*image, good);
  const std::uint64_t presents = image->GetStats().presents;

  device->Remove();
  for (IDirect3DSurface9* surface : {unreadable, good}) {
    Present(*image, surface);
    EXPECT_EQ(image->BackBuffer(), Address(surface));
    EXPECT_EQ(image->GetStats().rejections, 0u);
    const D3DImage::FrontBuffer shown = image->CopyFrontBuffer();
    EXPECT_EQ(shown.width, 4);
    EXPECT_EQ(shown.height, 2);
    EXPECT_EQ(shown.pixels, std::vector<std::uint32_t>(8, 0xFF0000FFu));
  }
  EXPECT_EQ(image->GetStats().presents, presents);

  // Everything of the removed device goes once its users let go.
  image->Lock();
  image->SetBackBuffer(D3DResourceType::IDirect3DSurface9, 0, true);
  image->Unlock();
  good->Release();
  unreadable->Release();
  device->Release();
  EXPECT_EQ(platform::d3d9::ObjectLedger::Instance().LiveCount(), liveBefore);
}

}  // namespace
