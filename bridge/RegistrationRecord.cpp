/*
 * Carries the record from allocation to delete, with one atomic word deciding which thread takes
 * the last step. Fill comes before Register; later BeginCleanUp, ClearCallbacksAndWindow and
 * EndCleanUp run in that order. Drop then calls the function given to EndCleanUp and frees the
 * memory once no hold is left.
 */
#include "bridge/RegistrationRecord.h"

#include <cstddef>

#include "bridge/VideoControlList.h"

namespace ORVEX::WindowsVideoControl {

RegistrationRecord::RegistrationRecord() : details_(new WindowsVideoControlDetails{}) {
  static_assert(
      offsetof(RegistrationRecord, state_) + kCleanUpStateSize == sizeof(RegistrationRecord),
      "the clean-up state is the record's last field");
}

RegistrationRecord::~RegistrationRecord() {
  Free();
}

void RegistrationRecord::Fill(std::int32_t type,
                              RegisterRenderParamsChangedFn registerRenderParamsChanged,
                              VideoSurfaceUpdatedFn videoSurfaceUpdated,
                              VideoFrameReadyFn videoFrameReady) {
  StoreField(details_->type, type);
  StoreField(details_->registerRenderParamsChanged, registerRenderParamsChanged);
  StoreField(details_->videoSurfaceUpdated, videoSurfaceUpdated);
  hasFrameReady_ = videoFrameReady != nullptr;
  if (hasFrameReady_)
    StoreField(details_->videoFrameReady, videoFrameReady);
}

void RegistrationRecord::Register(std::uint32_t id) {
  VideoControlList::addDX9ExVideoControl(id, details_);
}

void RegistrationRecord::ClearCallbacksAndWindow() {
  StoreField(details_->window, HWND{});
  StoreField(details_->registerRenderParamsChanged, RegisterRenderParamsChangedFn{});
  StoreField(details_->videoSurfaceUpdated, VideoSurfaceUpdatedFn{});
  if (hasFrameReady_)
    StoreField(details_->videoFrameReady, VideoFrameReadyFn{});
}

void RegistrationRecord::Deregister(std::uint32_t id) {
  VideoControlList::removeDX9ExVideoControl(id);
}

void RegistrationRecord::Free() {
  WindowsVideoControlDetails* record = details_;
  // Nulled so that the destructor's own Free, after an earlier one, deletes a null pointer and
  // does nothing.
  details_ = nullptr;
  // A sized delete: every build compiles with sized deallocation.
  delete record;
}

bool RegistrationRecord::BeginCleanUp() noexcept {
  // fetch_or returns the state before the change, so a second caller finds kClosed already set and
  // gets false.
  return (state_.fetch_or(kClosed) & kClosed) == 0;
}

void RegistrationRecord::EndCleanUp(FinishCleanUp finish, void* owner) {
  // Both fields are stored before Drop, since another thread may become the last holder and read
  // them.
  finish_ = finish;
  owner_ = owner;
  cleanUp_.HandOver();
  Drop();
}

bool RegistrationRecord::Hold() noexcept {
  // A failed exchange reloads state, so kClosed is tested again before each new attempt.
  std::uint32_t state = state_.load();
  do {
    if ((state & kClosed) != 0)
      return false;
  } while (!state_.compare_exchange_weak(state, state + kHold));
  return true;
}

// With one Use under way the state is 4, and 5 once closed. The owner's drop finds 5 and returns;
// the Use's drop finds 3, which is kClosed | kHold, and goes on.
void RegistrationRecord::Drop() {
  // The owner drops its hold only after setting kClosed, and no hold is taken once it is set:
  // the count reaches 0 exactly once, and then nobody can reach the record any more.
  if (state_.fetch_sub(kHold) != (kClosed | kHold))
    return;
  cleanUp_.AssertLastHolder();
  if (finish_ != nullptr)
    finish_(owner_);
  Free();
}

}  // namespace ORVEX::WindowsVideoControl
