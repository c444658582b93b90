#pragma once

#include <cstdint>

#include "bridge/WindowsVideoControlDetails.h"

namespace ORVEX::WindowsVideoControl {

// A native window handle as the renderer library takes it: its 32 significant bits (the record's
// window field is 32 bits wide in the renderer's ABI), widened again by sign extension, as the
// platform's handle conversion does.
inline HWND As32BitHandle(std::intptr_t handle) noexcept {
  const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(handle));
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(low));
}

}  // namespace ORVEX::WindowsVideoControl
