#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/d3d9/Direct3DDevice9Ex.h"
#include "platform/d3d9/LedgerViolation.h"
#include "platform/d3d9/ObjectLedger.h"
#include "platform/d3d9/Surface.h"
#include "platform/runtime/Exceptions.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"
#include "tests/wpf/WpfTestElements.h"

namespace {

using namespace wpf_test;
using namespace std::chrono_literals;
using platform::d3d9::Direct3DDevice9Ex;
using platform::d3d9::LedgerViolation;
using platform::d3d9::ObjectLedger;
using platform::d3d9::Surface;
using platform::d3d9::SurfaceKind;
using platform::runtime::ArgumentException;
using platform::runtime::InvalidOperationException;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::CompositionThread;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;
using platform::wpf::Duration;
using platform::wpf::Int32Rect;

std::intptr_t PointerOf(Surface* s) {
  return reinterpret_cast<std::intptr_t>(static_cast<IDirect3DSurface9*>(s));
}

class D3DImageTest : public ::testing::Test {
 protected:
  void Attach(Surface* s) {
    image->SetBackBuffer(D3DResourceType::IDirect3DSurface9, s ? PointerOf(s) : 0, true);
  }
  Ref<D3DImage> image = New<D3DImage>(96.0, 96.0);
};

TEST_F(D3DImageTest, LockCountsEveryLockAndTryLockEvenAFailedOne) {
  image->Lock();
  EXPECT_TRUE(image->TryLock(Duration(0ms)));  // nested: the span already has the image
  EXPECT_EQ(image->LockCount(), 2);
  image->Unlock();
  image->Unlock();
  EXPECT_EQ(image->LockCount(), 0);
  EXPECT_THROW(image->Unlock(), InvalidOperationException);

  image->HoldForCopy();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(image->TryLock(Duration(20ms)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);  // it did wait its time
  EXPECT_EQ(image->LockCount(), 1);
  // Without the image nothing may change, but the failed TryLock still needs its Unlock.
  std::unique_ptr<Surface, void (*)(Surface*)> surface(Surface::Create(2, 2),
                                                       [](Surface* s) { s->Release(); });
  EXPECT_THROW(Attach(surface.get()), InvalidOperationException);
  image->Unlock();
  EXPECT_THROW(image->Unlock(), InvalidOperationException);
  image->ReleaseCopy();
  EXPECT_THROW(image->ReleaseCopy(), InvalidOperationException);

  EXPECT_TRUE(image->TryLock(Duration(0ms)));
  image->Unlock();
  const D3DImage::Stats stats = image->GetStats();
  EXPECT_EQ(stats.locks, 1u);
  EXPECT_EQ(stats.tryLocks, 3u);
  EXPECT_EQ(stats.failedTryLocks, 1u);
  EXPECT_EQ(stats.unlocks, 4u);
  EXPECT_EQ(stats.rejections, 1u);
}

TEST_F(D3DImageTest, LockWaitsForACopyOnAnotherThreadAndTheCopyWaitsForTheLock) {
  std::atomic<bool> held{false};
  std::atomic<bool> released{false};
  std::thread copier([&] {
    image->HoldForCopy();
    held = true;
    std::this_thread::sleep_for(50ms);  // the UI thread is blocked in Lock meanwhile
    released = true;
    image->ReleaseCopy();
  });
  while (!held)
    std::this_thread::yield();
  image->Lock();
  EXPECT_TRUE(released);  // Lock returned only after the copy let go
  copier.join();

  // While a lock span owns the image, a copy waits for the last Unlock.
  std::atomic<bool> copied{false};
  std::atomic<bool> unlocked{false};
  std::thread second([&] {
    image->HoldForCopy();
    copied = true;
    EXPECT_TRUE(unlocked);
    image->ReleaseCopy();
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(copied);
  EXPECT_THROW(image->HoldForCopy(), InvalidOperationException);  // would wait for itself
  unlocked = true;
  image->Unlock();
  second.join();
  EXPECT_TRUE(copied);
}

TEST_F(D3DImageTest, BackBufferTakesItsOwnReferenceAndGivesBackTheOldOne) {
  Surface* first = Surface::Create(320, 240);
  Surface* second = Surface::Create(64, 32);
  image = New<D3DImage>(144.0, 192.0);
  image->Lock();
  Attach(first);
  EXPECT_EQ(first->RefCount(), 2u);
  EXPECT_EQ(image->PixelWidth(), 320);
  EXPECT_EQ(image->PixelHeight(), 240);
  EXPECT_DOUBLE_EQ(image->Width(), 320 * 96.0 / 144.0);
  EXPECT_DOUBLE_EQ(image->Height(), 240 * 96.0 / 192.0);
  EXPECT_EQ(image->BackBuffer(), PointerOf(first));

  Attach(first);  // the same surface again: still one reference of the image's own
  EXPECT_EQ(first->RefCount(), 2u);
  Attach(second);
  EXPECT_EQ(first->RefCount(), 1u);
  EXPECT_EQ(second->RefCount(), 2u);
  EXPECT_EQ(image->PixelWidth(), 64);

  Attach(nullptr);  // detach
  EXPECT_EQ(second->RefCount(), 1u);
  EXPECT_EQ(image->PixelWidth(), 0);
  EXPECT_EQ(image->PixelHeight(), 0);
  EXPECT_EQ(image->BackBuffer(), 0);

  Attach(second);
  image->Unlock();
  EXPECT_EQ(image->GetStats().backBufferChanges, 5u);
  // The image gives its reference back when the collector reclaims it.
  image = nullptr;
  CollectAll();
  EXPECT_EQ(second->RefCount(), 1u);
  EXPECT_EQ(ObjectLedger::Instance().ViolationCount(), 0u);
  first->Release();
  second->Release();
}

// What the platform's image cannot show: each is an ArgumentException with a message, and the
// image keeps what it had.
TEST_F(D3DImageTest, UnusableSurfacesAreRejectedWithArgumentException) {
  SurfaceKind a8r8g8b8;
  a8r8g8b8.format = D3DFMT_A8R8G8B8;
  SurfaceKind r5g6b5;
  r5g6b5.format = D3DFMT_R5G6B5;
  SurfaceKind plain;
  plain.usage = 0;
  SurfaceKind ofDevice9;
  ofDevice9.madeByDevice9Ex = false;
  Surface* good = Surface::Create(8, 8, a8r8g8b8);  // the other format an image can show
  Surface* scripted = Surface::Create(8, 8);
  scripted->SetRejection("surface of 100% wrong kind");
  Surface* wrongFormat = Surface::Create(8, 8, r5g6b5);
  Surface* notRenderTarget = Surface::Create(8, 8, plain);
  Surface* notOf9Ex = Surface::Create(8, 8, ofDevice9);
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
      {"R5G6B5 format", static_cast<IDirect3DSurface9*>(wrongFormat), "format"},
      {"not a render target", static_cast<IDirect3DSurface9*>(notRenderTarget), "render target"},
      {"plain Direct3D 9 device", static_cast<IDirect3DSurface9*>(notOf9Ex), "9Ex"},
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
    // Nothing changed: the previous surface stays attached, no reference was taken.
    EXPECT_EQ(image->BackBuffer(), PointerOf(good));
    EXPECT_EQ(image->PixelWidth(), 8);
    EXPECT_EQ(good->RefCount(), 2u);
  }
  for (Surface* s : {scripted, wrongFormat, notRenderTarget, notOf9Ex})
    EXPECT_EQ(s->RefCount(), 1u);
  EXPECT_EQ(image->GetStats().rejections, std::size(cases));

  // Taking the scripted rejection away makes that surface usable.
  scripted->SetRejection("");
  Attach(scripted);
  EXPECT_EQ(image->BackBuffer(), PointerOf(scripted));
  image->Unlock();

  // Without the lock: InvalidOperationException, for the back buffer and dirty rects alike.
  EXPECT_THROW(Attach(good), InvalidOperationException);
  EXPECT_THROW(image->AddDirtyRect(Int32Rect{0, 0, 8, 8}), InvalidOperationException);
  image->Lock();
  Attach(nullptr);
  image->Unlock();
  EXPECT_EQ(good->RefCount(), 1u);
  for (Surface* s : {good, scripted, wrongFormat, notRenderTarget, notOf9Ex})
    s->Release();
  device->Release();
  EXPECT_EQ(ObjectLedger::Instance().ViolationCount(), 0u);
}

// A pointer that is no live object at all would crash the platform: the stand-in fails loudly
// with an exception that no ArgumentException handler takes, and records the violation, without
// ever reading the memory behind the pointer.
TEST_F(D3DImageTest, APointerToNoLiveObjectIsALedgerViolation) {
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

TEST_F(D3DImageTest, ChangesArePresentedWhenTheCountReturnsToZero) {
  Surface* surface = Surface::Create(3, 2);
  surface->Fill(0xFF00FF00u);
  image->Lock();
  Attach(surface);
  image->AddDirtyRect(Int32Rect{0, 0, 3, 2});
  image->Lock();
  image->Unlock();  // count 1: not yet
  CompositionThread::ComposeNow();
  EXPECT_TRUE(image->CopyFrontBuffer().pixels.empty());
  EXPECT_EQ(image->GetStats().presents, 0u);
  image->Unlock();
  CompositionThread::ComposeNow();  // the copy is the render thread's, after the frame
  D3DImage::FrontBuffer front = image->CopyFrontBuffer();
  EXPECT_EQ(front.width, 3);
  EXPECT_EQ(front.height, 2);
  EXPECT_EQ(front.pixels, surface->CopyPixels());
  EXPECT_EQ(image->GetStats().presents, 1u);

  // New pixels are shown only after a dirty rect in a span that had the image.
  surface->Fill(0xFFFF0000u);
  image->Lock();
  image->Unlock();
  CompositionThread::ComposeNow();
  EXPECT_EQ(image->CopyFrontBuffer().pixels, front.pixels);
  image->HoldForCopy();
  EXPECT_FALSE(image->TryLock(Duration(0ms)));
  image->AddDirtyRect(Int32Rect{0, 0, 3, 2});  // allowed, but marks nothing
  image->Unlock();
  image->ReleaseCopy();
  CompositionThread::ComposeNow();
  EXPECT_EQ(image->CopyFrontBuffer().pixels, front.pixels);
  image->Lock();
  image->AddDirtyRect(Int32Rect{0, 0, 3, 2});
  image->Unlock();
  CompositionThread::ComposeNow();
  EXPECT_EQ(image->CopyFrontBuffer().pixels, surface->CopyPixels());
  EXPECT_EQ(image->GetStats().presents, 2u);
  EXPECT_EQ(image->GetStats().dirtyRects, 3u);

  image->Lock();
  Attach(nullptr);
  image->Unlock();
  surface->Release();
}

}  // namespace
