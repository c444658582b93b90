#pragma once

#include <cstdint>

#include "bridge/WindowsVideoControlDetails.h"

namespace ORVEX::WindowsVideoControl {

// Owns one registration record through its whole life: allocated zero-filled, filled, registered
// under an id, its callbacks and window cleared when the clean-up begins, deregistered and freed
// with a sized delete. Every field is written with a single whole store, since the renderer
// library reads the record on its own threads under no shared lock.
//
// Threads: the constructor, Fill and Register run on the UI thread; the clean-up's steps
// (ClearCallbacksAndWindow, Deregister, Free) run on whichever thread cleans up.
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

  void StoreWindow(HWND window);
  HWND Window() const;

  // The clean-up's first step: window and callbacks to 0, in the record's order (the frame-ready
  // field only if Fill set it), so that the library reads 0 from here on.
  void ClearCallbacksAndWindow();
  // removeDX9ExVideoControl(id): the library no longer reads the record once it returns.
  void Deregister(std::uint32_t id);
  // Frees the record with a sized delete; Details() is null afterwards.
  void Free();

  // The record as the library sees it; null once freed.
  WindowsVideoControlDetails* Details() const noexcept { return details_; }

 private:
  WindowsVideoControlDetails* details_;
  bool hasFrameReady_ = false;
};

}  // namespace ORVEX::WindowsVideoControl
