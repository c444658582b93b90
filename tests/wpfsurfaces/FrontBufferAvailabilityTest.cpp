// The front buffer's availability as the platform gives it to an image: composition knows at
// once, the image's thread hears of it through its dispatcher, and what the image keeps depends
// on whether its back buffer was set with software fallback allowed. And a render thread that
// stalls inside a copy, with the image held.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Dispatcher.h"
#include "tests/support/TestSurfaces.h"

namespace {

using namespace std::chrono_literals;
using platform::runtime::New;
using platform::runtime::Object;
using platform::runtime::Ref;
using platform::wpf::CompositionThread;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;
using platform::wpf::DependencyPropertyChangedEventArgs;
using platform::wpf::DependencyPropertyChangedEventHandler;
using platform::wpf::Duration;
using platform::wpf::Int32Rect;
using test_surfaces::Address;

constexpr std::uint32_t kBlue = 0xFF0000FFu;

// Records the image's availability changes as its handler sees them.
class Listener : public Object {
 public:
  void onChanged(Object* sender, const DependencyPropertyChangedEventArgs& e) {
    senders.push_back(sender);
    changes.push_back(e);
  }
  std::vector<Object*> senders;
  std::vector<DependencyPropertyChangedEventArgs> changes;
};

class FrontBufferAvailabilityTest : public ::testing::Test {
 protected:
  FrontBufferAvailabilityTest() : surface_(test_surfaces::CreateSurface(4, 2)) {
    test_surfaces::Fill(surface_.get(), kBlue);
    handler_ = DependencyPropertyChangedEventHandler::Bind<&Listener::onChanged>(listener_.get());
    image_->IsFrontBufferAvailableChanged.Add(handler_);
  }
  ~FrontBufferAvailabilityTest() override {
    platform::wpf::testing::SetFrontBufferAvailable(true);
    Pump();
    image_->IsFrontBufferAvailableChanged.Remove(handler_);
    CompositionThread::WaitForComposition();
  }

  static void Pump() { platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue(); }
  // One frame that attaches `surface` (0: keeps what is attached) and marks the image dirty,
  // then its composition.
  void Present(IDirect3DSurface9* surface, bool fallback) {
    Submit(surface, fallback);
    CompositionThread::WaitForComposition();
  }
  // The same frame, handed to the render thread without waiting for its copy.
  void Submit(IDirect3DSurface9* surface, bool fallback) {
    image_->Lock();
    if (surface != nullptr)
      image_->SetBackBuffer(D3DResourceType::IDirect3DSurface9, Address(surface), fallback);
    if (image_->BackBuffer() != 0)
      image_->AddDirtyRect(Int32Rect{0, 0, image_->PixelWidth(), image_->PixelHeight()});
    image_->Unlock();
    CompositionThread::SubmitFrame();
  }
  std::vector<std::uint32_t> Shown() const { return image_->CopyFrontBuffer().pixels; }

  test_surfaces::SurfacePtr surface_;
  Ref<D3DImage> image_ = New<D3DImage>(96.0, 96.0);
  Ref<Listener> listener_ = New<Listener>();
  DependencyPropertyChangedEventHandler handler_;
};

TEST_F(FrontBufferAvailabilityTest, TheImageHearsOfEachChangeThroughItsDispatcherOnce) {
  ASSERT_TRUE(image_->IsFrontBufferAvailable());
  platform::wpf::testing::SetFrontBufferAvailable(false);
  // Posted, not raised inside the call.
  EXPECT_TRUE(image_->IsFrontBufferAvailable());
  EXPECT_TRUE(listener_->changes.empty());
  platform::wpf::testing::SetFrontBufferAvailable(false);  // no change: nothing more posted
  Pump();
  EXPECT_FALSE(image_->IsFrontBufferAvailable());
  ASSERT_EQ(listener_->changes.size(), 1u);
  EXPECT_EQ(listener_->senders[0], static_cast<Object*>(image_.get()));
  EXPECT_TRUE(listener_->changes[0].OldValue);
  EXPECT_FALSE(listener_->changes[0].NewValue);

  // Lost and back again before the thread pumps: it hears of both, in order.
  platform::wpf::testing::SetFrontBufferAvailable(true);
  platform::wpf::testing::SetFrontBufferAvailable(false);
  platform::wpf::testing::SetFrontBufferAvailable(true);
  Pump();
  EXPECT_TRUE(image_->IsFrontBufferAvailable());
  ASSERT_EQ(listener_->changes.size(), 4u);
  EXPECT_TRUE(listener_->changes[1].NewValue);
  EXPECT_FALSE(listener_->changes[2].NewValue);
  EXPECT_TRUE(listener_->changes[3].NewValue);

  // An image made while the front buffer is unavailable knows it from the start.
  platform::wpf::testing::SetFrontBufferAvailable(false);
  Ref<D3DImage> later = New<D3DImage>(96.0, 96.0);
  EXPECT_FALSE(later->IsFrontBufferAvailable());
  Pump();
  EXPECT_FALSE(later->IsFrontBufferAvailable());
}

TEST_F(FrontBufferAvailabilityTest, WithSoftwareFallbackTheImageKeepsItsBackBufferAndPresents) {
  Present(surface_.get(), /*fallback=*/true);
  ASSERT_EQ(Shown(), std::vector<std::uint32_t>(8, kBlue));
  const std::uint32_t references = test_surfaces::ReferenceCount(surface_.get());

  platform::wpf::testing::SetFrontBufferAvailable(false);
  Pump();
  EXPECT_EQ(image_->BackBuffer(), Address(surface_.get()));
  EXPECT_EQ(test_surfaces::ReferenceCount(surface_.get()), references);
  // The software path goes on presenting new pictures.
  test_surfaces::Fill(surface_.get(), 0xFF00FF00u);
  const std::uint64_t presents = image_->GetStats().presents;
  Present(nullptr, true);
  EXPECT_EQ(image_->GetStats().presents, presents + 1);
  EXPECT_EQ(Shown(), std::vector<std::uint32_t>(8, 0xFF00FF00u));
}

TEST_F(FrontBufferAvailabilityTest, WithoutSoftwareFallbackTheImageLetsGoAndShowsNothingUntilSet) {
  Present(surface_.get(), /*fallback=*/false);
  ASSERT_EQ(Shown(), std::vector<std::uint32_t>(8, kBlue));
  const std::uint32_t references = test_surfaces::ReferenceCount(surface_.get());

  platform::wpf::testing::SetFrontBufferAvailable(false);
  // Composition knows at once: nothing can be shown without a front buffer or the software path.
  Present(nullptr, false);
  EXPECT_TRUE(Shown().empty());
  // The image gives its reference back once its thread hears of the loss.
  EXPECT_EQ(image_->BackBuffer(), Address(surface_.get()));
  Pump();
  EXPECT_EQ(image_->BackBuffer(), 0);
  EXPECT_EQ(image_->PixelWidth(), 0);
  EXPECT_EQ(test_surfaces::ReferenceCount(surface_.get()), references - 1);
  CompositionThread::WaitForComposition();
  EXPECT_TRUE(Shown().empty());

  // Available again, it shows nothing until the back buffer is set again.
  platform::wpf::testing::SetFrontBufferAvailable(true);
  Pump();
  Present(nullptr, false);
  EXPECT_TRUE(Shown().empty());
  Present(surface_.get(), false);
  EXPECT_EQ(Shown(), std::vector<std::uint32_t>(8, kBlue));
  image_->Lock();
  image_->SetBackBuffer(D3DResourceType::IDirect3DSurface9, 0, true);
  image_->Unlock();
}

TEST_F(FrontBufferAvailabilityTest, AStalledCopyHoldsTheImageUntilItsTimeOrItsEnd) {
  Present(surface_.get(), true);
  image_->StallNextCopy(1h);  // ended below, never by its time
  Submit(nullptr, true);
  image_->WaitForStalledCopy();
  EXPECT_TRUE(image_->StallActive());
  EXPECT_FALSE(image_->TryLock(Duration(1ms)));
  image_->Unlock();
  image_->EndStall();
  CompositionThread::WaitForComposition();
  EXPECT_FALSE(image_->StallActive());
  EXPECT_TRUE(image_->TryLock(Duration(1ms)));
  image_->Unlock();

  // A short stall ends by its time.
  image_->StallNextCopy(1ms);
  Present(nullptr, true);
  EXPECT_FALSE(image_->StallActive());
}

}  // namespace
