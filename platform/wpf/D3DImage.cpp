#include "platform/wpf/D3DImage.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d9/BackBufferCheck.h"
#include "platform/d3d9/SurfacePixels.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/TimedWaits.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/ImageCallRecorder.h"

namespace platform::wpf {

namespace {
IDirect3DSurface9* AsSurface(std::intptr_t pointer) {
  return reinterpret_cast<IDirect3DSurface9*>(pointer);
}

// The front buffer's state as composition sees it.
std::atomic<bool> gFrontBufferAvailable{true};

// Every image not yet reclaimed, by weak handle, for the front-buffer notices. Never destroyed:
// images may go during static destruction.
std::mutex& ImagesMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
struct ImageEntry {
  const D3DImage* image;
  runtime::GCHandle handle;
};
std::vector<ImageEntry>& Images() {
  static auto* images = new std::vector<ImageEntry>;
  return *images;
}
}  // namespace

D3DImage::D3DImage(double dpiX, double dpiY)
    : dpiX_(dpiX), dpiY_(dpiY), frontBufferAvailable_(gFrontBufferAvailable.load()) {
  // The back buffer's fields end within the availability line (see the header).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(offsetof(D3DImage, pixelHeight_) + sizeof(pixelHeight_) <=
                offsetof(D3DImage, availabilityMutex_) + 64);
#pragma GCC diagnostic pop
  if (!(dpiX > 0) || !(dpiY > 0) || std::isinf(dpiX) || std::isinf(dpiY)) {
    throw runtime::ArgumentException("The resolution must be a positive number.");
  }
  registration_ = runtime::GCHandle::Alloc(this, runtime::GCHandleType::Weak);
  std::lock_guard lock(ImagesMutex());
  Images().push_back({this, registration_});
}

D3DImage::~D3DImage() {
  {
    std::lock_guard lock(ImagesMutex());
    std::erase_if(Images(), [this](const ImageEntry& entry) { return entry.image == this; });
    registration_.Free();
  }
  // The image's own reference to the surface it shows.
  if (backBuffer_ != 0)
    AsSurface(backBuffer_)->Release();
}

void D3DImage::Lock() {
  VerifyAccess();
  ImageCallRecorder::Note(ImageCall::Kind::kLock, this);
  ++stats_.locks;
  if (!ownsImage_)
    ownsImage_ = AcquireImage(nullptr);
  ++lockCount_;
}

bool D3DImage::TryLock(Duration timeout) {
  VerifyAccess();
  ImageCallRecorder::Note(ImageCall::Kind::kTryLock, this);
  ++stats_.tryLocks;
  if (!ownsImage_)
    ownsImage_ = AcquireImage(&timeout);
  if (!ownsImage_)
    ++stats_.failedTryLocks;
  // Counted either way: each TryLock needs its Unlock.
  ++lockCount_;
  return ownsImage_;
}

void D3DImage::Unlock() {
  VerifyAccess();
  ImageCallRecorder::Note(ImageCall::Kind::kUnlock, this);
  if (lockCount_ == 0) {
    throw runtime::InvalidOperationException("Unlock was called on a D3DImage that is not locked.");
  }
  ++stats_.unlocks;
  if (--lockCount_ > 0)
    return;
  if (ownsImage_) {
    ownsImage_ = false;
    ReleaseImage();
    // The copy itself is the render thread's, after this frame.
    if (dirty_ && !queuedForComposition_.exchange(true))
      CompositionThread::MarkForComposition(*this);
  }
  dirty_ = false;
}

void D3DImage::SetBackBuffer(D3DResourceType type, std::intptr_t surface,
                             bool enableSoftwareFallback) {
  VerifyAccess();
  ImageCallRecorder::Note(ImageCall::Kind::kSetBackBuffer, this, surface);
  try {
    RequireLock("SetBackBuffer");
    if (!ownsImage_) {
      throw runtime::InvalidOperationException(
          "SetBackBuffer needs the image: the lock did not get it.");
    }
    if (type != D3DResourceType::IDirect3DSurface9) {
      throw runtime::ArgumentException("The resource type is not supported.");
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (surface != 0) {
      const d3d9::BackBufferCheck check = d3d9::CheckBackBuffer(AsSurface(surface));
      if (!check.rejection.empty())
        throw runtime::ArgumentException(check.rejection);
      width = static_cast<std::int32_t>(check.width);
      height = static_cast<std::int32_t>(check.height);
      // The new reference first, so that setting the same surface again never drops it to 0.
      AsSurface(surface)->AddRef();
    }
    const std::intptr_t previous = backBuffer_;
    backBuffer_ = surface;
    pixelWidth_ = width;
    pixelHeight_ = height;
    softwareFallback_ = enableSoftwareFallback;
    if (previous != 0)
      AsSurface(previous)->Release();
  } catch (const runtime::Exception&) {
    ++stats_.rejections;
    throw;
  }
  ++stats_.backBufferChanges;
}

void D3DImage::AddDirtyRect(Int32Rect rect) {
  VerifyAccess();
  ImageCallRecorder::Note(ImageCall::Kind::kAddDirtyRect, this, 0, rect);
  RequireLock("AddDirtyRect");
  if (backBuffer_ == 0) {
    throw runtime::InvalidOperationException(
        "AddDirtyRect needs a back buffer: none was set with SetBackBuffer.");
  }
  // 64-bit sums: a position and a size near the 32-bit limit must not wrap into range.
  if (rect.X < 0 || rect.Y < 0 || rect.Width < 0 || rect.Height < 0 ||
      std::int64_t{rect.X} + rect.Width > pixelWidth_ ||
      std::int64_t{rect.Y} + rect.Height > pixelHeight_) {
    throw runtime::ArgumentException("The dirty rectangle must lie within the back buffer.");
  }
  // The whole back buffer is presented, whatever the area.
  ++stats_.dirtyRects;
  if (ownsImage_)
    dirty_ = true;
}

D3DImage::FrontBuffer D3DImage::CopyFrontBuffer() const {
  orvex::base::MutexLock lock(frontMutex_);
  return front_;
}

void D3DImage::HoldForCopy() {
  orvex::base::MutexLock lock(availabilityMutex_);
  if (availability_ == Availability::kOwnedByLock && CheckAccess()) {
    throw runtime::InvalidOperationException(
        "HoldForCopy on the image's own thread while it is locked would never return.");
  }
  while (availability_ != Availability::kFree)
    WaitForChange();
  availability_ = Availability::kHeldForCopy;
  heldForTest_ = true;
}

void D3DImage::ReleaseCopy() {
  bool wake = false;
  {
    orvex::base::MutexLock lock(availabilityMutex_);
    if (availability_ != Availability::kHeldForCopy) {
      throw runtime::InvalidOperationException("The image is not held for a copy.");
    }
    availability_ = Availability::kFree;
    heldForTest_ = false;
    wake = waiters_ > 0;
  }
  if (wake)
    availabilityChanged_.notify_all();
}

void D3DImage::WaitForChange() {
  ++waiters_;
  availabilityChanged_.wait(availabilityMutex_);
  --waiters_;
}

bool D3DImage::WaitForChangeUntil(std::chrono::steady_clock::time_point deadline) {
  ++waiters_;
  const std::cv_status status = availabilityChanged_.wait_until(availabilityMutex_, deadline);
  --waiters_;
  return status == std::cv_status::no_timeout;
}

void D3DImage::RequireLock(const char* operation) const {
  if (lockCount_ == 0) {
    throw runtime::InvalidOperationException(std::string(operation) +
                                             " needs the D3DImage to be locked.");
  }
}

bool D3DImage::AcquireImage(const Duration* timeout) {
  orvex::base::MutexLock lock(availabilityMutex_);
  if (availability_ == Availability::kFree) {
    // The usual case: no clock to read.
    availability_ = Availability::kOwnedByLock;
    return true;
  }
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeout != nullptr)
    deadline = std::chrono::steady_clock::now() + timeout->timeSpan;
  while (availability_ != Availability::kFree) {
    // Only a hold that a test made gives up at once; the render thread's own copy is short.
    if (deadline && heldForTest_ && runtime::testing::TimedWaitsExpireAtOnce())
      return false;
    if (!deadline) {
      WaitForChange();
    } else if (!WaitForChangeUntil(*deadline)) {
      if (availability_ != Availability::kFree)
        return false;
    }
  }
  availability_ = Availability::kOwnedByLock;
  return true;
}

void D3DImage::ReleaseImage() {
  bool wake = false;
  {
    orvex::base::MutexLock lock(availabilityMutex_);
    availability_ = Availability::kFree;
    wake = waiters_ > 0;
  }
  if (wake)
    availabilityChanged_.notify_all();
}

void D3DImage::Compose() {
  {
    orvex::base::MutexLock lock(availabilityMutex_);
    while (availability_ != Availability::kFree)
      WaitForChange();
    availability_ = Availability::kHeldForCopy;
  }
  // From here a later Unlock marks the image again.
  queuedForComposition_.store(false);
  std::chrono::nanoseconds hold{0};
  if (stallRequested_.exchange(false)) {
    orvex::base::MutexLock lock(availabilityMutex_);
    hold = std::exchange(stallNext_, std::chrono::nanoseconds{0});
  }
  if (hold.count() > 0)
    HoldStalledCopy(hold);
  testing::RunCompositionCopyHook(*this);
  CopyBackBufferToFront();
  ReleaseCopy();
}

void D3DImage::CopyBackBufferToFront() {
  // Without a front buffer only the software path presents, and only where it was allowed.
  if (backBuffer_ == 0 || (!softwareFallback_ && !gFrontBufferAvailable.load())) {
    // Nothing attached: composition shows nothing (capacity kept for the next surface).
    orvex::base::MutexLock lock(frontMutex_);
    front_.width = 0;
    front_.height = 0;
    front_.pixels.clear();
    presents_.fetch_add(1);
    return;
  }
  const auto width = static_cast<std::size_t>(pixelWidth_);
  const auto height = static_cast<std::size_t>(pixelHeight_);
  copy_.resize(width * height);  // no allocation while the size stays the same
  // A surface that cannot be read (its device was removed) is not presented: composition keeps
  // showing the last picture.
  if (!d3d9::ReadSurfacePixels(AsSurface(backBuffer_), width, height, copy_.data()))
    return;
  orvex::base::MutexLock lock(frontMutex_);
  front_.pixels.swap(copy_);
  front_.width = pixelWidth_;
  front_.height = pixelHeight_;
  presents_.fetch_add(1);
}

void D3DImage::HoldStalledCopy(std::chrono::nanoseconds hold) {
  const auto until = std::chrono::steady_clock::now() + hold;
  bool wake = false;
  {
    orvex::base::MutexLock lock(availabilityMutex_);
    stalling_ = true;
    stallEnded_ = false;
    wake = waiters_ > 0;
  }
  if (wake)
    availabilityChanged_.notify_all();
  orvex::base::MutexLock lock(availabilityMutex_);
  while (!stallEnded_ && std::chrono::steady_clock::now() < until)
    WaitForChangeUntil(until);
  stalling_ = false;
  stallEnded_ = false;
}

void D3DImage::StallNextCopy(std::chrono::nanoseconds hold) {
  orvex::base::MutexLock lock(availabilityMutex_);
  stallNext_ = hold;
  stallRequested_.store(true);
}

void D3DImage::WaitForStalledCopy() {
  orvex::base::MutexLock lock(availabilityMutex_);
  while (!stalling_)
    WaitForChange();
}

bool D3DImage::StallActive() const {
  orvex::base::MutexLock lock(availabilityMutex_);
  return stalling_;
}

void D3DImage::EndStall() {
  bool wake = false;
  {
    orvex::base::MutexLock lock(availabilityMutex_);
    if (stalling_)
      stallEnded_ = true;
    stallNext_ = std::chrono::nanoseconds{0};
    wake = waiters_ > 0;
  }
  if (wake)
    availabilityChanged_.notify_all();
}

void D3DImage::onFrontBufferLost() {
  SetFrontBufferAvailable(false);
}

void D3DImage::onFrontBufferRestored() {
  SetFrontBufferAvailable(true);
}

void D3DImage::SetFrontBufferAvailable(bool available) {
  VerifyAccess();
  if (frontBufferAvailable_ == available)
    return;
  frontBufferAvailable_ = available;
  if (!available && !softwareFallback_ && backBuffer_ != 0) {
    // Without the software path the image lets its back buffer go. It changes the back buffer's
    // fields only while it owns the image, as a lock span does.
    const bool acquired = !ownsImage_;
    if (acquired)
      AcquireImage(nullptr);
    const std::intptr_t previous = std::exchange(backBuffer_, 0);
    pixelWidth_ = 0;
    pixelHeight_ = 0;
    AsSurface(previous)->Release();
    if (acquired)
      ReleaseImage();
    // Composition shows nothing from the next frame on.
    if (!queuedForComposition_.exchange(true))
      CompositionThread::MarkForComposition(*this);
  }
  IsFrontBufferAvailableChanged.Raise(this,
                                      DependencyPropertyChangedEventArgs{!available, available});
}

namespace testing {

void SetFrontBufferAvailable(bool available) {
  if (gFrontBufferAvailable.exchange(available) == available)
    return;
  std::lock_guard lock(ImagesMutex());
  for (const ImageEntry& entry : Images()) {
    runtime::Ref<runtime::Object> target = entry.handle.Target();
    if (!target)
      continue;  // reclaimed, its entry not yet gone
    auto* image = static_cast<D3DImage*>(target.get());
    image->GetDispatcher().BeginInvoke(
        DispatcherPriority::Normal,
        available ? Dispatcher::Work::Bind<&D3DImage::onFrontBufferRestored>(image)
                  : Dispatcher::Work::Bind<&D3DImage::onFrontBufferLost>(image));
  }
}

bool FrontBufferAvailable() noexcept {
  return gFrontBufferAvailable.load();
}

}  // namespace testing
}  // namespace platform::wpf
