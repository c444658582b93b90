#include "bridge/RegistrationRecord.h"

#include "bridge/VideoControlList.h"

namespace ORVEX::WindowsVideoControl {

RegistrationRecord::RegistrationRecord() : details_(new WindowsVideoControlDetails{}) {}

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

void RegistrationRecord::StoreWindow(HWND window) {
  StoreField(details_->window, window);
}

HWND RegistrationRecord::Window() const {
  return LoadField(details_->window);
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
  details_ = nullptr;
  // A sized delete: every build compiles with sized deallocation.
  delete record;
}

}  // namespace ORVEX::WindowsVideoControl
