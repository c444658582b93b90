// The render thread's copy: it runs after the frame, holds the image while it copies (so that a
// TryLock on the UI thread fails for that reason), waits for a lock span that owns the image, and
// keeps the image alive until it is done.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/runtime/GC.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"
#include "tests/support/TestSurfaces.h"

namespace {

using namespace std::chrono_literals;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::CompositionThread;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;
using platform::wpf::Duration;
using platform::wpf::FrameClock;
using platform::wpf::Int32Rect;

using test_surfaces::Address;

// Stops the render thread inside its copy, with the image held, until the test lets it go.
class CopyGate {
 public:
  CopyGate() {
    platform::wpf::testing::SetCompositionCopyHook([this](D3DImage&) {
      std::unique_lock lock(mutex_);
      ++copies_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    });
  }
  ~CopyGate() {
    Open();
    CompositionThread::WaitForComposition();
    platform::wpf::testing::SetCompositionCopyHook(nullptr);
  }
  void WaitForCopy() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return copies_ > 0; });
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int copies_ = 0;
  bool open_ = false;
};

class CompositionThreadTest : public ::testing::Test {
 protected:
  CompositionThreadTest() : surface_(test_surfaces::CreateSurface(4, 2)) {
    test_surfaces::Fill(surface_, 0xFF0000FFu);
    image_->Lock();
    image_->SetBackBuffer(D3DResourceType::IDirect3DSurface9, Address(surface_), true);
    image_->Unlock();
    CompositionThread::WaitForComposition();
  }
  ~CompositionThreadTest() override {
    CompositionThread::ComposeNow();
    image_ = nullptr;
    platform::runtime::GC::Collect();  // the image gives back its reference
    surface_->Release();
  }
  void DrawDirty() {
    image_->Lock();
    image_->AddDirtyRect(Int32Rect{0, 0, 4, 2});
    image_->Unlock();
  }

  IDirect3DSurface9* surface_;
  Ref<D3DImage> image_ = New<D3DImage>(96.0, 96.0);
};

TEST_F(CompositionThreadTest, TryLockFailsWhileTheRenderThreadCopiesAndTheFrameIsShownAfter) {
  CopyGate gate;
  DrawDirty();
  // Nothing is copied before the frame ends.
  EXPECT_EQ(image_->GetStats().presents, 0u);
  EXPECT_TRUE(image_->CopyFrontBuffer().pixels.empty());

  FrameClock::Tick();
  gate.WaitForCopy();  // the render thread holds the image now
  EXPECT_FALSE(image_->TryLock(Duration(10ms)));
  image_->Unlock();
  EXPECT_EQ(image_->GetStats().failedTryLocks, 1u);

  gate.Open();
  CompositionThread::WaitForComposition();
  EXPECT_EQ(image_->GetStats().presents, 1u);
  const D3DImage::FrontBuffer front = image_->CopyFrontBuffer();
  EXPECT_EQ(front.width, 4);
  EXPECT_EQ(front.height, 2);
  EXPECT_EQ(front.pixels, test_surfaces::Pixels(surface_));
  EXPECT_TRUE(image_->TryLock(Duration(0ms)));
  image_->Unlock();
}

TEST_F(CompositionThreadTest, TheCopyWaitsForALockSpanThatOwnsTheImage) {
  DrawDirty();
  image_->Lock();  // owns the image across the frame's hand-over
  FrameClock::Tick();
  test_surfaces::Fill(surface_, 0xFFFF0000u);  // changed inside the span: the copy must see this
  image_->Unlock();
  CompositionThread::WaitForComposition();
  EXPECT_EQ(image_->CopyFrontBuffer().pixels, test_surfaces::Pixels(surface_));
  EXPECT_EQ(image_->GetStats().presents, 1u);
}

TEST_F(CompositionThreadTest, AnImageUnlockedDirtyTwiceInAFrameIsCopiedOnce) {
  DrawDirty();
  DrawDirty();
  FrameClock::Tick();
  CompositionThread::WaitForComposition();
  EXPECT_EQ(image_->GetStats().presents, 1u);
  // The next frame's changes are copied again.
  DrawDirty();
  FrameClock::Tick();
  CompositionThread::WaitForComposition();
  EXPECT_EQ(image_->GetStats().presents, 2u);
}

TEST_F(CompositionThreadTest, AnImageDroppedBeforeItsCopyStaysAliveUntilCopied) {
  Ref<D3DImage> dropped = New<D3DImage>(96.0, 96.0);
  D3DImage* raw = dropped.get();
  dropped->Lock();
  dropped->SetBackBuffer(D3DResourceType::IDirect3DSurface9, Address(surface_), true);
  dropped->AddDirtyRect(Int32Rect{0, 0, 4, 2});
  dropped->Unlock();
  dropped = nullptr;
  platform::runtime::GC::Collect();  // the render thread's work still refers to it
  {
    CopyGate gate;
    FrameClock::Tick();
    gate.WaitForCopy();
    gate.Open();
  }
  EXPECT_EQ(raw->GetStats().presents, 1u);  // a use after free under the sanitizers otherwise
  EXPECT_EQ(raw->CopyFrontBuffer().pixels, test_surfaces::Pixels(surface_));
}

}  // namespace
