#pragma once

#include <cstdint>

namespace ORVEX::WindowsVideoControl {

// Presenter ids: each presenter class counts its own from 1; 0 is never given out. The counter
// is read and advanced only by constructors, on the UI thread.
//
// Taking an id: the counter's value, then the counter advances, wrapping to 0 after 4294967295.
inline std::uint32_t TakePresenterId(std::uint32_t& nextId) noexcept {
  return nextId++;
}
// After the base control is built: a counter of 0 becomes 1.
inline void SkipZeroPresenterId(std::uint32_t& nextId) noexcept {
  if (nextId == 0)
    nextId = 1;
}

}  // namespace ORVEX::WindowsVideoControl
