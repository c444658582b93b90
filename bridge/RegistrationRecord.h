#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/ThreadAnnotations.h"
#include "bridge/WindowsVideoControlDetails.h"

namespace ORVEX::WindowsVideoControl {

// Owns one registration record through its whole life: allocated zero-filled, filled, registered
// under an id, its callbacks and window cleared when the clean-up begins, deregistered and freed
// with a sized delete. Every field is written with a single whole store, since the renderer
// library reads the record on its own threads under no shared lock.
//
// Threads: the constructor, Fill and Register run on the UI thread; the clean-up runs on
// whichever thread disposes or finalises the presenter, while the UI thread may still be in a
// frame (or queued work) that writes the record.
//
// Who frees the record. Every user holds the record while it touches it: the owner from
// construction until the end of its clean-up, the UI thread for one stretch of work at a time
// (Use). state_ counts the holds (in steps of kHold) and carries kClosed once the clean-up has
// begun:
//   - Use takes a hold only while kClosed is clear (a compare-and-swap loop), so after the
//     clean-up has begun no new stretch of work starts;
//   - the clean-up sets kClosed (BeginCleanUp; the first caller wins, so it runs once), clears the
//     record's callbacks and window, and drops its hold (EndCleanUp);
//   - whoever drops the last hold, with kClosed set, runs the clean-up's remaining steps (the
//     renderer's detach and the removal from the library, handed over by EndCleanUp) and frees
//     the record: the clean-up when no stretch of work is under way, otherwise the UI thread as
//     that stretch ends. So the removal comes after every renderer call of a stretch under way,
//     and once the record is removed no presenter code calls the renderer again.
// No lock and no allocation: two atomic operations per stretch of work. Sequentially consistent
// read-modify-writes on one variable: the dropping of each hold happens before the free, so every
// access to the record made under a hold is done before it is freed.
class RegistrationRecord {
 public:
  RegistrationRecord();
  // Frees the record if nobody did.
  ~RegistrationRecord();
  RegistrationRecord(const RegistrationRecord&) = delete;
  RegistrationRecord& operator=(const RegistrationRecord&) = delete;

  // Writes the type and the callback entry points, in the record's order. A record without a
  // frame-ready callback keeps that field as it was created.
  void Fill(std::int32_t type, RegisterRenderParamsChangedFn registerRenderParamsChanged,
            VideoSurfaceUpdatedFn videoSurfaceUpdated, VideoFrameReadyFn videoFrameReady = nullptr);
  // addDX9ExVideoControl(id, record): the library may call back from here on.
  void Register(std::uint32_t id);

  // One plain store, every DXVA-HD frame: inline, so that it costs the frame one mov.
  void StoreWindow(HWND window) noexcept { StoreField(details_->window, window); }
  HWND Window() const noexcept { return LoadField(details_->window); }

  // The clean-up's first step: window and callbacks to 0, in the record's order (the frame-ready
  // field only if Fill set it), so that the library reads 0 from here on.
  void ClearCallbacksAndWindow();
  // removeDX9ExVideoControl(id): the library no longer reads the record once it returns.
  void Deregister(std::uint32_t id);
  // Frees the record with a sized delete; Details() is null afterwards. For a record that is
  // not shared across threads; a presenter's clean-up ends with EndCleanUp instead.
  void Free();

  // Clean-up thread. True for the first caller only, which then holds the clean-up's role until
  // EndCleanUp: from then on no Use gets the record.
  bool BeginCleanUp() noexcept ORVEX_TRY_ACQUIRE(true, cleanUp_);
  // The clean-up's steps after the record is cleared: detach the renderer from the window and
  // deregister. Run once, with `owner`, by the last holder; the record is freed right after.
  using FinishCleanUp = void (*)(void* owner);
  // Clean-up thread, after clearing the record: drops the owner's hold; runs `finish` and frees
  // the record now, or leaves both to the Use under way.
  void EndCleanUp(FinishCleanUp finish, void* owner) ORVEX_RELEASE(cleanUp_);
  // Any thread.
  bool CleanUpBegun() const noexcept { return (state_.load() & kClosed) != 0; }

  // UI thread: holds the record for one stretch of work, unless the clean-up has begun; test it
  // before touching the record. The last hold to go frees the record.
  class Use {
   public:
    explicit Use(RegistrationRecord& record) noexcept : record_(record), held_(record.Hold()) {}
    ~Use() {
      if (held_)
        record_.Drop();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const noexcept { return held_; }

   private:
    RegistrationRecord& record_;
    const bool held_;
  };

  // The size of the clean-up state, the last field, which a frame without news reads.
  static constexpr std::size_t kCleanUpStateSize = sizeof(std::atomic<std::uint32_t>);

  // The record as the library sees it; null once freed.
  WindowsVideoControlDetails* Details() const noexcept { return details_; }

 private:
  bool Hold() noexcept;
  void Drop();

  static constexpr std::uint32_t kClosed = 1;
  static constexpr std::uint32_t kHold = 2;

  // The clean-up's role: taken by the one BeginCleanUp that wins, handed by EndCleanUp to the last
  // holder, which asserts it once the count reached 0.
  struct ORVEX_CAPABILITY("clean-up") CleanUpRole {
    void AssertLastHolder() const noexcept ORVEX_ASSERT_CAPABILITY(this) {}
    // The clean-up lets go of its role as it drops the owner's hold.
    void HandOver() const noexcept ORVEX_RELEASE() {}
  };

  // Written by the constructor and by whoever frees the record, which is the last holder; read by
  // the holders, each within its hold.
  WindowsVideoControlDetails* details_;
  // Written by EndCleanUp before it drops the owner's hold, read by the last holder after: the
  // clean-up's role, which the hold count passes on.
  FinishCleanUp finish_ ORVEX_GUARDED_BY(cleanUp_) = nullptr;
  void* owner_ ORVEX_GUARDED_BY(cleanUp_) = nullptr;
  // Written by Fill before Register shares the record; read by the clean-up.
  bool hasFrameReady_ = false;
  [[no_unique_address]] CleanUpRole cleanUp_;
  // Holds (in steps of kHold) and kClosed; starts with the owner's hold.
  std::atomic<std::uint32_t> state_{kHold};
};

}  // namespace ORVEX::WindowsVideoControl
