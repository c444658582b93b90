#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "platform/wpf/ImageSource.h"

namespace platform::wpf {

using TimeSpan = std::chrono::milliseconds;

struct Duration {
  explicit Duration(TimeSpan span) noexcept : timeSpan(span) {}
  TimeSpan timeSpan;
};

struct Int32Rect {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

enum class D3DResourceType { IDirect3DSurface9 = 0 };

// An image source fed from a Direct3D 9 surface. UI thread, except where a member says otherwise.
//
// Its lock is a count: Lock waits without limit for the image, TryLock waits up to its time and
// says whether it got it, and both count as one lock either way, each matched by one Unlock.
// The image is unavailable while the platform's render thread copies the back buffer (tests make
// that happen with HoldForCopy). When the count returns to 0, a marked change is presented: the
// back buffer's pixels are copied into the front buffer that composition shows.
//
// A lock span that did not get the image (a TryLock that timed out) still counts, but
// SetBackBuffer then throws InvalidOperationException and AddDirtyRect marks nothing.
class D3DImage : public ImageSource {
 public:
  // Resolutions must be positive and finite (ArgumentException otherwise).
  D3DImage(double dpiX, double dpiY);
  ~D3DImage() override;

  void Lock();
  bool TryLock(Duration timeout);
  // InvalidOperationException when the count is already 0.
  void Unlock();

  // Needs the lock. Attaches `surface` as back buffer (0 detaches), taking a reference of its own
  // and giving back the previous one. Throws ArgumentException for a surface it cannot use
  // (d3d9::CheckBackBuffer says which) and InvalidOperationException without the lock; a pointer
  // to no live object is a d3d9::LedgerViolation.
  void SetBackBuffer(D3DResourceType type, std::intptr_t surface, bool enableSoftwareFallback);
  // Needs the lock (InvalidOperationException); marks an area for presentation.
  void AddDirtyRect(Int32Rect rect);

  // The attached surface's size in pixels, 0 without one.
  std::int32_t PixelWidth() const noexcept { return pixelWidth_; }
  std::int32_t PixelHeight() const noexcept { return pixelHeight_; }
  double DpiX() const noexcept { return dpiX_; }
  double DpiY() const noexcept { return dpiY_; }
  // Size in device-independent units.
  double Width() const override { return pixelWidth_ * 96.0 / dpiX_; }
  double Height() const override { return pixelHeight_ * 96.0 / dpiY_; }

  // What composition shows: the pixels of the last presentation (rows of `width` pixels; empty
  // after a presentation without a back buffer). Any thread.
  struct FrontBuffer {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
  };
  FrontBuffer CopyFrontBuffer() const ORVEX_EXCLUDES(frontMutex_);

  // Counts for tests and the sample application.
  struct Stats {
    std::uint64_t locks = 0;  // Lock calls
    std::uint64_t tryLocks = 0;
    std::uint64_t failedTryLocks = 0;
    std::uint64_t unlocks = 0;
    std::uint64_t backBufferChanges = 0;  // SetBackBuffer calls that did not throw
    std::uint64_t rejections = 0;         // SetBackBuffer calls that threw
    std::uint64_t dirtyRects = 0;
    std::uint64_t presents = 0;
  };
  Stats GetStats() const noexcept { return stats_; }
  std::int32_t LockCount() const noexcept { return lockCount_; }
  // The attached surface, or 0.
  std::intptr_t BackBuffer() const noexcept { return backBuffer_; }

  // Any thread: makes the image unavailable, as the render thread does while it copies the back
  // buffer; Lock waits and TryLock times out until ReleaseCopy. Like that copy, it waits while
  // a lock span owns the image (on the image's own thread, where that wait could never end, it
  // is an InvalidOperationException instead), and while another copy holds it.
  void HoldForCopy() ORVEX_EXCLUDES(availabilityMutex_);
  // InvalidOperationException when the image is not held for a copy.
  void ReleaseCopy() ORVEX_EXCLUDES(availabilityMutex_);

 private:
  enum class Availability : std::uint8_t { kFree, kOwnedByLock, kHeldForCopy };

  void RequireLock(const char* operation) const;
  // Waits until the image is free and takes it for the lock span; false if `deadline` passed.
  bool AcquireImage(const std::chrono::steady_clock::time_point* deadline)
      ORVEX_EXCLUDES(availabilityMutex_);
  void ReleaseImage() ORVEX_EXCLUDES(availabilityMutex_);
  void PresentIfDirty() ORVEX_EXCLUDES(frontMutex_);

  // These fields belong to the image's thread (the UI thread).
  const double dpiX_;
  const double dpiY_;
  const std::thread::id thread_;
  std::int32_t lockCount_ = 0;
  bool ownsImage_ = false;  // whether the current lock span got the image
  bool dirty_ = false;      // a dirty rect was added while the image was owned
  std::intptr_t backBuffer_ = 0;
  std::int32_t pixelWidth_ = 0;
  std::int32_t pixelHeight_ = 0;
  Stats stats_;

  // The image's availability, shared with whoever holds it for a copy.
  mutable orvex::base::Mutex availabilityMutex_;
  std::condition_variable_any availabilityChanged_;
  Availability availability_ ORVEX_GUARDED_BY(availabilityMutex_) = Availability::kFree;

  mutable orvex::base::Mutex frontMutex_;
  FrontBuffer front_ ORVEX_GUARDED_BY(frontMutex_);
};

}  // namespace platform::wpf
