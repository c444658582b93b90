/*
 * Stages display changes on a timer that advances only when BeforeFrame is called. One call starts
 * an event, and a later call at or after stallEnds_ brings the front buffer back. An event
 * therefore spans several frames through stalling_ and frontBufferAway_, and End uses the latter
 * to undo one that the run's end cut short.
 */
#include "examples/player/DeviceLoss.h"

#include <sstream>

#include "examples/player/Direct3DLedger.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Viewbox.h"

namespace player {

namespace {

// The host's image: its presenter's own (DXVA-HD) or its Viewbox's child's (Direct3D 9Ex).
platform::wpf::D3DImage* ImageOf(ORVEX::UI::WPF::DX9VideoControl& host) {
  if (host.Children().Count() == 0)
    return nullptr;
  platform::wpf::FrameworkElement* child = host.Children()[0];
  if (auto* viewbox = dynamic_cast<platform::wpf::Viewbox*>(child))
    child = viewbox->Child();
  auto* image = dynamic_cast<platform::wpf::Image*>(child);
  return image != nullptr ? dynamic_cast<platform::wpf::D3DImage*>(image->Source()) : nullptr;
}

}  // namespace

void DeviceLoss::BeforeFrame(
    std::chrono::steady_clock::time_point now,
    const std::vector<platform::runtime::Ref<ORVEX::UI::WPF::DX9VideoControl>>& hosts) {
  // The first call only starts the interval, so the first loss comes a full `every_` later.
  if (next_ == std::chrono::steady_clock::time_point{})
    next_ = now + every_;
  if (stalling_ && now >= stallEnds_) {
    stalling_ = false;
    platform::wpf::testing::SetFrontBufferAvailable(true);
    frontBufferAway_ = false;
  }
  // An event that falls due during a stall waits for it to end, so events do not overlap.
  if (now < next_ || stalling_)
    return;
  next_ = now + every_;
  ++losses_;
  platform::wpf::testing::SetFrontBufferAvailable(false);
  frontBufferAway_ = true;
  // One round at most, passing over hosts without an image. With three hosts, nextStalled_ = 2 and
  // no image there, host 0 is stalled and the next event begins at host 1.
  for (std::size_t tried = 0; tried < hosts.size(); ++tried) {
    platform::wpf::D3DImage* image = ImageOf(*hosts[nextStalled_]);
    nextStalled_ = (nextStalled_ + 1) % hosts.size();
    if (image != nullptr) {
      image->StallNextCopy(kStall);
      break;
    }
  }
  Direct3DLedger::RemoveDevices();
  stalling_ = true;
  stallEnds_ = now + kStall;
}

void DeviceLoss::End() {
  if (frontBufferAway_)
    platform::wpf::testing::SetFrontBufferAvailable(true);
  frontBufferAway_ = false;
}

std::string DeviceLoss::Summary(std::uint64_t renderersRecovered) const {
  std::ostringstream out;
  out << "device losses: " << losses_ << " (front buffer away, a copy stalled " << kStall.count()
      << " ms, every device removed); renderers that found theirs removed and made it anew: "
      << renderersRecovered;
  return out.str();
}

}  // namespace player
