#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "orvex/DX9VideoControl.h"
#include "platform/runtime/Object.h"

namespace player {

// --lose-device-every: what a display change does to a running application, every `every`: the
// front buffer becomes unavailable, the render thread stalls for kStall inside the next copy of
// one image (the hosts take turns, so both presenter kinds meet it), every Direct3D device is
// removed, and once the stall is over the front buffer comes back. The renderers find their
// devices gone and make new ones. UI thread.
class DeviceLoss {
 public:
  static constexpr std::chrono::milliseconds kStall{50};

  explicit DeviceLoss(std::chrono::steady_clock::duration every) : every_(every) {}

  // Before a frame's work, at `now`.
  void BeforeFrame(
      std::chrono::steady_clock::time_point now,
      const std::vector<platform::runtime::Ref<ORVEX::UI::WPF::DX9VideoControl>>& hosts);
  // Once the run has ended: the front buffer back, if it was away.
  void End();

  // "device losses: ...", with the times that the renderers found their device removed.
  std::string Summary(std::uint64_t renderersRecovered) const;

 private:
  const std::chrono::steady_clock::duration every_;
  std::chrono::steady_clock::time_point next_{};
  std::chrono::steady_clock::time_point stallEnds_{};
  bool frontBufferAway_ = false;
  bool stalling_ = false;
  std::uint64_t losses_ = 0;
  std::size_t nextStalled_ = 0;  // the host whose image the next event stalls
};

}  // namespace player
