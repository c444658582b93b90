#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "platform/d3d9/standin/Direct3DDevice9Ex.h"
#include "platform/d3d9/standin/LedgerViolation.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"
#include "platform/runtime/Exceptions.h"
#include "platform/wpf/D3DImage.h"

// What only our own Direct3D can show an image: a rejection of its choosing, and pointers that
// are no surface at all, which on the platform would crash.
namespace {

using platform::d3d9::Direct3DDevice9Ex;
using platform::d3d9::LedgerViolation;
using platform::d3d9::ObjectLedger;
using platform::d3d9::Surface;
using platform::runtime::ArgumentException;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;

std::intptr_t PointerOf(Surface* s) {
  return reinterpret_cast<std::intptr_t>(static_cast<IDirect3DSurface9*>(s));
}

class D3DImageStandInTest : public ::testing::Test {
 protected:
  void Attach(Surface* s) {
    image->SetBackBuffer(D3DResourceType::IDirect3DSurface9, s ? PointerOf(s) : 0, true);
  }
  Ref<D3DImage> image = New<D3DImage>(96.0, 96.0);
};

// Each is an ArgumentException with a message, and the image keeps what it had.
TEST_F(D3DImageStandInTest, AScriptedRejectionAndADeviceAreRejectedWithArgumentException) {
  Surface* good = Surface::Create(8, 8);
  Surface* scripted = Surface::Create(8, 8);
  scripted->SetRejection("surface of 100% wrong kind");
  Direct3DDevice9Ex* device = Direct3DDevice9Ex::Create();

  image->Lock();
  Attach(good);
  struct Case {
    const char* name;
    const void* pointer;
    const char* messagePart;
  };
  const Case cases[] = {
      {"scripted rejection", static_cast<IDirect3DSurface9*>(scripted),
       "surface of 100% wrong kind"},
      {"a device, not a surface", static_cast<IDirect3DDevice9Ex*>(device), "not a Direct3D 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      image->SetBackBuffer(D3DResourceType::IDirect3DSurface9,
                           reinterpret_cast<std::intptr_t>(c.pointer), true);
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentException& e) {
      EXPECT_THAT(e.Message(), ::testing::HasSubstr(c.messagePart));
    }
    EXPECT_EQ(image->BackBuffer(), PointerOf(good));
    EXPECT_EQ(good->RefCount(), 2u);
  }
  EXPECT_EQ(scripted->RefCount(), 1u);
  EXPECT_EQ(image->GetStats().rejections, std::size(cases));

  // Taking the scripted rejection away makes that surface usable.
  scripted->SetRejection("");
  Attach(scripted);
  EXPECT_EQ(image->BackBuffer(), PointerOf(scripted));
  EXPECT_EQ(good->RefCount(), 1u);
  Attach(nullptr);
  image->Unlock();
  for (Surface* s : {good, scripted})
    s->Release();
  device->Release();
  EXPECT_EQ(ObjectLedger::Instance().ViolationCount(), 0u);
}

// A pointer that is no live object at all would crash the platform: the stand-in fails loudly
// with an exception that no ArgumentException handler takes, and records the violation, without
// ever reading the memory behind the pointer.
TEST_F(D3DImageStandInTest, APointerToNoLiveObjectIsALedgerViolation) {
  ObjectLedger::Instance().Reset();
  Surface* shown = Surface::Create(8, 8);
  Surface* gone = Surface::Create(8, 8);
  const std::intptr_t gonePointer = PointerOf(gone);
  gone->Release();  // freed here
  ASSERT_FALSE(ObjectLedger::Instance().IsLive(reinterpret_cast<const void*>(gonePointer)));
  int notAnObject = 0;

  image->Lock();
  Attach(shown);
  const std::intptr_t pointers[] = {gonePointer, reinterpret_cast<std::intptr_t>(&notAnObject)};
  for (std::intptr_t pointer : pointers) {
    try {
      image->SetBackBuffer(D3DResourceType::IDirect3DSurface9, pointer, true);
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentException&) {
      ADD_FAILURE() << "a tidy ArgumentException";
    } catch (const LedgerViolation& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("no live Direct3D object"));
    }
    EXPECT_EQ(image->BackBuffer(), PointerOf(shown));
    EXPECT_EQ(shown->RefCount(), 2u);
  }
  image->Unlock();
  EXPECT_EQ(ObjectLedger::Instance().ViolationCount(), 2u);

  image->Lock();
  Attach(nullptr);
  image->Unlock();
  shown->Release();
  ObjectLedger::Instance().Reset();
}

}  // namespace
