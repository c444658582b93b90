#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace renderer {

// What the sample engine did for one registered control, as far as it got.
struct ControlStats {
  std::uint32_t stream = 0;  // the engine's stream number, 1 upward in registration order
  std::int32_t controlType = 0;
  std::uint32_t controlId = 0;
  std::uint32_t streamWidth = 0;
  std::uint32_t streamHeight = 0;
  double framesPerSecond = 0;

  std::uint64_t framesProduced = 0;  // by the source thread
  std::uint64_t frameReadyCalls = 0;
  std::uint64_t renderFrameCalls = 0;
  std::uint64_t renderFrameFailures = 0;
  std::uint64_t surfacesDelivered = 0;  // VideoSurfaceUpdated calls that reached the control
  std::uint64_t surfacesCreated = 0;
  // DXVA-HD: renderFrame calls with a new frame that found every pool surface still in use.
  std::uint64_t framesWithoutFreeSurface = 0;
  std::uint64_t renderNanoseconds = 0;  // time spent inside renderFrame
  std::uint64_t devicesLost = 0;        // times it found its device removed and made a new one

  std::intptr_t window = 0;  // the window it last rendered for
  std::uint32_t screenWidth = 0;
  std::uint32_t screenHeight = 0;
  bool removed = false;

  // Log lines by level, lowest level first.
  std::vector<std::pair<std::int32_t, std::uint64_t>> logLinesByLevel;
  std::uint64_t LogLines(std::int32_t level) const {
    for (const auto& [l, count] : logLinesByLevel) {
      if (l == level)
        return count;
    }
    return 0;
  }
};

}  // namespace renderer
