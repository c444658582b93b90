#pragma once

#include <cstdint>

#include "bridge/WindowsVideoControlDetails.h"

// What the renderer library does with a registered record: call its entry points, each loaded
// whole and skipped once cleared (the presenter clears them when its clean-up begins).
namespace renderer {

using ORVEX::WindowsVideoControl::IWindowsVideoControl;
using ORVEX::WindowsVideoControl::WindowsVideoControlDetails;

inline bool CallRegisterRenderParamsChanged(WindowsVideoControlDetails* record,
                                            IWindowsVideoControl* renderer) {
  auto fn = ORVEX::WindowsVideoControl::LoadField(record->registerRenderParamsChanged);
  if (fn == nullptr)
    return false;
  fn(renderer);
  return true;
}

inline bool CallVideoSurfaceUpdated(WindowsVideoControlDetails* record, void* surface,
                                    std::int32_t width, std::int32_t height) {
  auto fn = ORVEX::WindowsVideoControl::LoadField(record->videoSurfaceUpdated);
  if (fn == nullptr)
    return false;
  fn(surface, width, height);
  return true;
}

inline bool CallVideoFrameReady(WindowsVideoControlDetails* record) {
  auto fn = ORVEX::WindowsVideoControl::LoadField(record->videoFrameReady);
  if (fn == nullptr)
    return false;
  fn();
  return true;
}

inline std::intptr_t RecordWindow(WindowsVideoControlDetails* record) {
  return reinterpret_cast<std::intptr_t>(ORVEX::WindowsVideoControl::LoadField(record->window));
}

}  // namespace renderer
