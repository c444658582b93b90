#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "platform/runtime/GCHandle.h"
#include "platform/wpf/Events.h"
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

namespace testing {
void SetFrontBufferAvailable(bool available);
}  // namespace testing

// What a change of a dependency property carries; here only IsFrontBufferAvailable's.
struct DependencyPropertyChangedEventArgs {
  bool OldValue = false;
  bool NewValue = false;
};
using DependencyPropertyChangedEventHandler =
    runtime::Delegate<void(Object* sender, const DependencyPropertyChangedEventArgs& e)>;

// An image source fed from a Direct3D 9 surface. UI thread (the one that made it), except where a
// member says otherwise; another thread's call is an InvalidOperationException.
//
// Its lock is a count: Lock waits without limit for the image, TryLock waits up to its time and
// says whether it got it, and both count as one lock either way, each matched by one Unlock.
// When the count returns to 0 after a dirty rectangle was added, the image is marked for
// composition; after the frame, the render thread (CompositionThread) copies the back buffer's
// pixels into the front buffer that composition shows, holding the image while it copies. The
// image is unavailable meanwhile: Lock waits and TryLock may time out (tests hold it longer with
// HoldForCopy).
//
// A lock span that did not get the image (a TryLock that timed out) still counts, but
// SetBackBuffer then throws InvalidOperationException and AddDirtyRect marks nothing.
//
// The front buffer can become unavailable (a locked screen, a full-screen exclusive application,
// a user switch, a remote session; testing::SetFrontBufferAvailable makes it so). The render
// thread knows at once; the image learns it through its dispatcher: a notice posted to the
// image's thread sets IsFrontBufferAvailable and raises IsFrontBufferAvailableChanged there,
// once per change. An image whose back buffer was set with software fallback allowed keeps its
// reference and goes on presenting through the software path; with fallback refused it gives
// the reference back when it learns of the loss and shows nothing until SetBackBuffer is called
// again (and, while the front buffer stays unavailable, nothing at all).
//
// A back buffer whose pixels cannot be read (its device was removed) is not copied: the front
// buffer keeps the last picture composed.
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
  // and giving back the previous one. A surface of a removed device is accepted: nothing that
  // the image can ask of it tells. Throws ArgumentException for a surface it cannot use
  // (d3d9::CheckBackBuffer says which) and InvalidOperationException without the lock; a pointer
  // to no live object is a d3d9::LedgerViolation.
  void SetBackBuffer(D3DResourceType type, std::intptr_t surface, bool enableSoftwareFallback);
  // Marks an area for presentation. Needs the lock and a back buffer (InvalidOperationException
  // otherwise); a rectangle with a negative position or size, or reaching past PixelWidth or
  // PixelHeight, is an ArgumentException.
  void AddDirtyRect(Int32Rect rect);

  // The attached surface's size in pixels, 0 without one.
  std::int32_t PixelWidth() const {
    VerifyAccess();
    return pixelWidth_;
  }
  std::int32_t PixelHeight() const {
    VerifyAccess();
    return pixelHeight_;
  }
  // Whether the front buffer exists, as this image's thread last learned it.
  bool IsFrontBufferAvailable() const {
    VerifyAccess();
    return frontBufferAvailable_;
  }
  // Raised on the image's thread when IsFrontBufferAvailable changes.
  DispatcherEvent<Object*, const DependencyPropertyChangedEventArgs&> IsFrontBufferAvailableChanged{
      *this};

  double DpiX() const {
    VerifyAccess();
    return dpiX_;
  }
  double DpiY() const {
    VerifyAccess();
    return dpiY_;
  }
  // Size in device-independent units.
  double Width() const override {
    VerifyAccess();
    return pixelWidth_ * 96.0 / dpiX_;
  }
  double Height() const override {
    VerifyAccess();
    return pixelHeight_ * 96.0 / dpiY_;
  }

  // What composition shows: the pixels of the last presentation (rows of `width` pixels; empty
  // after a presentation without a back buffer). Any thread; a frame's pixels are there once
  // CompositionThread::WaitForComposition has returned.
  struct FrontBuffer {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
  };
  FrontBuffer CopyFrontBuffer() const ORVEX_EXCLUDES(frontMutex_);
  // Calls `read` with the front buffer itself, under the lock that composition writes it under:
  // no copy, so nothing to allocate. `read` must not call into this image. Any thread.
  template <class Read>
  void ReadFrontBuffer(Read&& read) const ORVEX_EXCLUDES(frontMutex_) {
    orvex::base::MutexLock lock(frontMutex_);
    read(static_cast<const FrontBuffer&>(front_));
  }

  // Counts for tests and the sample application.
  struct Stats {
    std::uint64_t locks = 0;  // Lock calls
    std::uint64_t tryLocks = 0;
    std::uint64_t failedTryLocks = 0;
    std::uint64_t unlocks = 0;
    std::uint64_t backBufferChanges = 0;  // SetBackBuffer calls that did not throw
    std::uint64_t rejections = 0;         // SetBackBuffer calls that threw
    std::uint64_t dirtyRects = 0;
    std::uint64_t presents = 0;  // copies made by the render thread
  };
  Stats GetStats() const {
    VerifyAccess();
    Stats stats = stats_;
    stats.presents = presents_.load();
    return stats;
  }
  std::int32_t LockCount() const {
    VerifyAccess();
    return lockCount_;
  }
  // The attached surface, or 0.
  std::intptr_t BackBuffer() const {
    VerifyAccess();
    return backBuffer_;
  }

  // Any thread: makes the image unavailable, as the render thread does while it copies the back
  // buffer; Lock waits and TryLock times out until ReleaseCopy. Like that copy, it waits while
  // a lock span owns the image (on the image's own thread, where that wait could never end, it
  // is an InvalidOperationException instead), and while another copy holds it.
  void HoldForCopy() ORVEX_EXCLUDES(availabilityMutex_);
  // InvalidOperationException when the image is not held for a copy.
  void ReleaseCopy() ORVEX_EXCLUDES(availabilityMutex_);

  // Test hooks for a stalled render thread (a display change, a hung driver): the image's next
  // copy holds it for `hold`, or until EndStall. Any thread. WaitForStalledCopy waits until a
  // stalled copy holds the image (not on the image's thread while it is locked, nor on the render
  // thread); StallActive says whether one does.
  void StallNextCopy(std::chrono::nanoseconds hold) ORVEX_EXCLUDES(availabilityMutex_);
  void WaitForStalledCopy() ORVEX_EXCLUDES(availabilityMutex_);
  bool StallActive() const ORVEX_EXCLUDES(availabilityMutex_);
  void EndStall() ORVEX_EXCLUDES(availabilityMutex_);

 private:
  friend class CompositionThread;
  enum class Availability : std::uint8_t { kFree, kOwnedByLock, kHeldForCopy };

  void RequireLock(const char* operation) const;
  // Takes the image for the lock span, waiting while it is busy: without limit when `timeout` is
  // null, else at most that long (false if it ran out). The clock is read only to wait.
  bool AcquireImage(const Duration* timeout) ORVEX_EXCLUDES(availabilityMutex_);
  void ReleaseImage() ORVEX_EXCLUDES(availabilityMutex_);
  // Render thread: takes the image as a copy does, copies the back buffer into the front buffer
  // and gives the image back.
  void Compose() ORVEX_EXCLUDES(availabilityMutex_, frontMutex_);
  void CopyBackBufferToFront() ORVEX_EXCLUDES(frontMutex_);
  void HoldStalledCopy(std::chrono::nanoseconds hold) ORVEX_EXCLUDES(availabilityMutex_);
  // Waits for a change of the fields under availabilityMutex_, counted in waiters_; the second
  // says whether it was told before `deadline`.
  void WaitForChange() ORVEX_REQUIRES(availabilityMutex_);
  bool WaitForChangeUntil(std::chrono::steady_clock::time_point deadline)
      ORVEX_REQUIRES(availabilityMutex_);
  // UI thread, posted by testing::SetFrontBufferAvailable.
  void onFrontBufferLost();
  void onFrontBufferRestored();
  void SetFrontBufferAvailable(bool available);
  friend void testing::SetFrontBufferAvailable(bool available);

  // These fields belong to the image's thread (the UI thread).
  const double dpiX_;
  const double dpiY_;
  std::int32_t lockCount_ = 0;
  bool ownsImage_ = false;     // whether the current lock span got the image
  bool dirty_ = false;         // a dirty rect was added while the image was owned
  bool frontBufferAvailable_;  // as this thread last learned it
  Stats stats_;
  // The image's entry in the list of images that hear of front-buffer changes. Weak: the list
  // keeps no image alive.
  runtime::GCHandle registration_;

  // The image's availability, shared with whoever holds it for a copy, and the mark that puts it
  // in the render thread's work: one cache line that a lock span and a copy both write, starting
  // a line of its own, so that a lock span reaches the render thread's last writes in one miss.
  alignas(64) mutable orvex::base::Mutex availabilityMutex_;
  Availability availability_ ORVEX_GUARDED_BY(availabilityMutex_) = Availability::kFree;
  // Held through HoldForCopy rather than by the render thread's own copy.
  bool heldForTest_ ORVEX_GUARDED_BY(availabilityMutex_) = false;
  // Set by the UI thread when it marks the image for composition, cleared by the render thread
  // once it holds the image for the copy: an image is in the render thread's work at most once.
  std::atomic<bool> queuedForComposition_{false};
  // The back buffer (this flag, the pointer and the sizes after waiters_, which fills the gap
  // before the pointer): the image's thread's like the fields above, written by it only while a
  // lock span owns the image and read by the render thread only while a copy holds it, so that
  // availabilityMutex_ orders the two. On the availability line, which both threads write in
  // every frame anyway, so that neither's access to these costs a line more.
  bool softwareFallback_ = true;  // as the last SetBackBuffer asked
  // Threads waiting on availabilityChanged_: a change that finds none notifies nobody, so that a
  // lock span without contention costs its mutex pairs and nothing more (the condition's notify
  // takes a lock of its own).
  int waiters_ ORVEX_GUARDED_BY(availabilityMutex_) = 0;
  std::intptr_t backBuffer_ = 0;
  std::int32_t pixelWidth_ = 0;
  std::int32_t pixelHeight_ = 0;
  std::condition_variable_any availabilityChanged_;
  // The stall hook: the next copy's hold, whether a stalled copy holds the image, and whether it
  // was told to end.
  std::chrono::nanoseconds stallNext_ ORVEX_GUARDED_BY(availabilityMutex_){0};
  // stallNext_ is set: read by each copy first, so that a copy without a stall takes no lock.
  std::atomic<bool> stallRequested_{false};
  bool stalling_ ORVEX_GUARDED_BY(availabilityMutex_) = false;
  bool stallEnded_ ORVEX_GUARDED_BY(availabilityMutex_) = false;

  std::atomic<std::uint64_t> presents_{0};  // written by the render thread, read by any

  mutable orvex::base::Mutex frontMutex_;
  FrontBuffer front_ ORVEX_GUARDED_BY(frontMutex_);
  // The render thread's, read into before it is swapped into the front buffer, so that a back
  // buffer that cannot be read leaves the last picture as it was. Keeps its capacity.
  std::vector<std::uint32_t> copy_;
};

namespace testing {
// The front buffer becomes unavailable (false) or available again (true), for every image, as a
// locked screen or a user switch makes it. Composition knows at once; each live image hears of
// it through a notice posted to its thread's dispatcher. Any thread; a call that changes nothing
// posts nothing.
void SetFrontBufferAvailable(bool available);
bool FrontBufferAvailable() noexcept;
}  // namespace testing

}  // namespace platform::wpf
