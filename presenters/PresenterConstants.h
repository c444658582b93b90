#pragma once

#include <chrono>
#include <cstdint>

namespace ORVEX::UI::WPF {

// The levels of the presenters' diagnostic lines, as the renderer's log takes them.
inline constexpr std::int32_t kLogLevelInfo = 2048;
// A surface or a window that the platform refused.
inline constexpr std::int32_t kLogLevelError = 4;
// A frame that could not render or lock its image.
inline constexpr std::int32_t kLogLevelRenderError = 2;

// The presenters' bounded waits. A renderer callback and unloading wait briefly for a lock, so that
// neither holds up its thread for longer than about one frame.
inline constexpr std::chrono::milliseconds kCallbackLockTimeout{16};
inline constexpr std::chrono::milliseconds kUnloadingLockTimeout{16};
// Each of a DXVA-HD frame's three waits: the renderer lock, the image lock, the surface lock.
inline constexpr std::chrono::milliseconds kFrameLockTimeout{100};

}  // namespace ORVEX::UI::WPF
