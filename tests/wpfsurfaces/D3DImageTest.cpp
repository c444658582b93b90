#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <thread>

#include "platform/runtime/Exceptions.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"
#include "tests/support/TestSurfaces.h"
#include "tests/wpf/WpfTestElements.h"

namespace {

using namespace wpf_test;
using namespace std::chrono_literals;
using platform::runtime::ArgumentException;
using platform::runtime::InvalidOperationException;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::CompositionThread;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;
using platform::wpf::Duration;
using platform::wpf::Int32Rect;
using test_surfaces::Address;
using test_surfaces::Fill;
using test_surfaces::Pixels;
using test_surfaces::ReferenceCount;
using test_surfaces::SurfaceKind;

class D3DImageTest : public ::testing::Test {
 protected:
  void Attach(IDirect3DSurface9* s) {
    image->SetBackBuffer(D3DResourceType::IDirect3DSurface9, Address(s), true);
  }
  test_surfaces::SurfaceSet surfaces;  // outlives the image, which may hold one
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
  EXPECT_THROW(Attach(surfaces.Create(2, 2)), InvalidOperationException);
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
  IDirect3DSurface9* first = test_surfaces::CreateSurface(320, 240);
  IDirect3DSurface9* second = test_surfaces::CreateSurface(64, 32);
  image = New<D3DImage>(144.0, 192.0);
  image->Lock();
  Attach(first);
  EXPECT_EQ(ReferenceCount(first), 2u);
  EXPECT_EQ(image->PixelWidth(), 320);
  EXPECT_EQ(image->PixelHeight(), 240);
  EXPECT_DOUBLE_EQ(image->Width(), 320 * 96.0 / 144.0);
  EXPECT_DOUBLE_EQ(image->Height(), 240 * 96.0 / 192.0);
  EXPECT_EQ(image->BackBuffer(), Address(first));

  Attach(first);  // the same surface again: still one reference of the image's own
  EXPECT_EQ(ReferenceCount(first), 2u);
  Attach(second);
  EXPECT_EQ(ReferenceCount(first), 1u);
  EXPECT_EQ(ReferenceCount(second), 2u);
  EXPECT_EQ(image->PixelWidth(), 64);

  Attach(nullptr);  // detach
  EXPECT_EQ(ReferenceCount(second), 1u);
  EXPECT_EQ(image->PixelWidth(), 0);
  EXPECT_EQ(image->PixelHeight(), 0);
  EXPECT_EQ(image->BackBuffer(), 0);

  Attach(second);
  image->Unlock();
  EXPECT_EQ(image->GetStats().backBufferChanges, 5u);
  // The image gives its reference back when the collector reclaims it.
  image = nullptr;
  CollectAll();
  EXPECT_EQ(ReferenceCount(second), 1u);
  first->Release();
  second->Release();
}

// What the platform's image cannot show: each is an ArgumentException with a message, and the
// image keeps what it had.
TEST_F(D3DImageTest, UnusableSurfacesAreRejectedWithArgumentException) {
  IDirect3DSurface9* good = surfaces.Create(8, 8, SurfaceKind::kA8R8G8B8RenderTarget);
  struct Case {
    const char* name;
    IDirect3DSurface9* surface;
    const char* messagePart;
  };
  const Case cases[] = {
      {"R5G6B5 format", surfaces.Create(8, 8, SurfaceKind::kR5G6B5RenderTarget), "format"},
      {"not a render target", surfaces.Create(8, 8, SurfaceKind::kOffscreenPlain), "render target"},
      {"plain Direct3D 9 device", surfaces.Create(8, 8, SurfaceKind::kOfPlainDevice9), "9Ex"},
  };

  image->Lock();
  Attach(good);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Attach(c.surface);
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentException& e) {
      EXPECT_THAT(e.Message(), ::testing::HasSubstr(c.messagePart));
    }
    // Nothing changed: the previous surface stays attached, no reference was taken.
    EXPECT_EQ(image->BackBuffer(), Address(good));
    EXPECT_EQ(image->PixelWidth(), 8);
    EXPECT_EQ(ReferenceCount(good), 2u);
    EXPECT_EQ(ReferenceCount(c.surface), 1u);
  }
  EXPECT_EQ(image->GetStats().rejections, std::size(cases));
  image->Unlock();

  // Without the lock: InvalidOperationException, for the back buffer and dirty rects alike.
  EXPECT_THROW(Attach(good), InvalidOperationException);
  EXPECT_THROW(image->AddDirtyRect(Int32Rect{0, 0, 8, 8}), InvalidOperationException);
  image->Lock();
  Attach(nullptr);
  image->Unlock();
  EXPECT_EQ(ReferenceCount(good), 1u);
}

TEST_F(D3DImageTest, ChangesArePresentedWhenTheCountReturnsToZero) {
  IDirect3DSurface9* surface = test_surfaces::CreateSurface(3, 2);
  Fill(surface, 0xFF00FF00u);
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
  EXPECT_EQ(front.pixels, Pixels(surface));
  EXPECT_EQ(image->GetStats().presents, 1u);

  // New pixels are shown only after a dirty rect in a span that had the image.
  Fill(surface, 0xFFFF0000u);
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
  EXPECT_EQ(image->CopyFrontBuffer().pixels, Pixels(surface));
  EXPECT_EQ(image->GetStats().presents, 2u);
  EXPECT_EQ(image->GetStats().dirtyRects, 3u);

  image->Lock();
  Attach(nullptr);
  image->Unlock();
  surface->Release();
}

}  // namespace
