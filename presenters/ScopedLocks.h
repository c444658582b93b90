#pragma once

#include "base/ThreadAnnotations.h"
#include "platform/runtime/Monitor.h"
#include "platform/wpf/D3DImage.h"

namespace ORVEX::UI::WPF {

// Takes over a monitor that TryEnter just got and exits it on every way out of the scope.
class ORVEX_SCOPED_CAPABILITY HeldMonitor {
 public:
  explicit HeldMonitor(platform::runtime::Monitor& monitor) ORVEX_REQUIRES(monitor)
      : monitor_(monitor) {}
  ~HeldMonitor() ORVEX_RELEASE() { monitor_.Exit(); }
  HeldMonitor(const HeldMonitor&) = delete;
  HeldMonitor& operator=(const HeldMonitor&) = delete;

 private:
  platform::runtime::Monitor& monitor_;
};

// Locks an image and unlocks it on every way out of the scope, once.
class ImageLock {
 public:
  explicit ImageLock(platform::wpf::D3DImage& image) : image_(image) { image_.Lock(); }
  ~ImageLock() { image_.Unlock(); }
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

 private:
  platform::wpf::D3DImage& image_;
};

// One TryLock of the image and its Unlock on every way out, whatever TryLock reported: the image
// counts each TryLock as a lock.
class ImageTryLock {
 public:
  ImageTryLock(platform::wpf::D3DImage& image, platform::wpf::Duration timeout)
      : image_(image), had_(image.TryLock(timeout)) {}
  ~ImageTryLock() { image_.Unlock(); }
  ImageTryLock(const ImageTryLock&) = delete;
  ImageTryLock& operator=(const ImageTryLock&) = delete;

  bool Had() const noexcept { return had_; }

 private:
  platform::wpf::D3DImage& image_;
  const bool had_;
};

}  // namespace ORVEX::UI::WPF
