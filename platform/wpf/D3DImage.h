#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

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
class D3DImage : public ImageSource {
 public:
  D3DImage(double dpiX, double dpiY);
  ~D3DImage() override;

  void Lock();
  bool TryLock(Duration timeout);
  void Unlock();

  // Needs the lock. Attaches `surface` as back buffer (0 detaches), taking a reference of its own
  // and giving back the previous one. Throws ArgumentException for a surface it cannot use and
  // InvalidOperationException without the lock.
  void SetBackBuffer(D3DResourceType type, std::intptr_t surface, bool enableSoftwareFallback);
  // Needs the lock; marks an area for presentation.
  void AddDirtyRect(Int32Rect rect);

  // The attached surface's size in pixels, 0 without one.
  std::int32_t PixelWidth() const noexcept { return pixelWidth_; }
  std::int32_t PixelHeight() const noexcept { return pixelHeight_; }
  double DpiX() const noexcept { return dpiX_; }
  double DpiY() const noexcept { return dpiY_; }
  // Size in device-independent units.
  double Width() const override { return pixelWidth_ * 96.0 / dpiX_; }
  double Height() const override { return pixelHeight_ * 96.0 / dpiY_; }

  // What composition shows: the pixels of the last presentation.
  struct FrontBuffer {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
  };
  FrontBuffer CopyFrontBuffer() const;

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
  // buffer; Lock waits and TryLock times out until ReleaseCopy.
  void HoldForCopy();
  void ReleaseCopy();

 private:
  void RequireLock(const char* operation) const;
  void PresentIfDirty();

  const double dpiX_;
  const double dpiY_;
  std::int32_t lockCount_ = 0;
  bool ownsImage_ = false;  // whether the current lock span got the image
  bool dirty_ = false;
  std::intptr_t backBuffer_ = 0;
  std::int32_t pixelWidth_ = 0;
  std::int32_t pixelHeight_ = 0;
  Stats stats_;

  // The image's availability, shared with whoever holds it for a copy.
  mutable std::mutex availabilityMutex_;
  std::condition_variable availabilityChanged_;
  bool heldForCopy_ = false;  // guarded by availabilityMutex_

  mutable std::mutex frontMutex_;
  FrontBuffer front_;  // guarded by frontMutex_
};

}  // namespace platform::wpf
