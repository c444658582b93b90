#include "examples/player/HostWatch.h"

#include <optional>

#include "platform/d3d9/Surface.h"
#include "platform/wpf/D3DImage.h"
#include "renderer/TestPatternStamp.h"

namespace player {

namespace {

std::optional<renderer::TestPatternStamp> StampOf(std::intptr_t backBuffer) {
  platform::d3d9::Surface* surface =
      platform::d3d9::Surface::FromPointer(reinterpret_cast<const void*>(backBuffer));
  if (surface == nullptr)
    return std::nullopt;
  D3DLOCKED_RECT locked{};
  if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    return std::nullopt;
  const std::optional<renderer::TestPatternStamp> stamp = renderer::TestPatternStamp::Read(
      static_cast<const std::uint32_t*>(locked.pBits), surface->Width());
  surface->UnlockRect();
  return stamp;
}

}  // namespace

void HostWatch::Observe(const platform::wpf::D3DImage* image, std::int64_t nowNanoseconds,
                        bool measure) {
  if (image == nullptr)
    return;
  const std::uint64_t presents = image->GetStats().presents;
  const bool presented = presents != presents_;
  presents_ = presents;
  std::optional<renderer::TestPatternStamp> stamp;
  if (presented && image->BackBuffer() != 0) {
    stamp = StampOf(image->BackBuffer());
    if (!stamp && measure)
      ++unstamped_;
  }
  if (!stamp || stamp->frame == frame_) {
    // Nothing new presented, or the same image presented again.
    if (measure && frame_ != 0)
      ++repeats_;
    return;
  }
  if (measure) {
    if (frame_ != 0 && stamp->frame > frame_ + 1)
      skipped_ += stamp->frame - frame_ - 1;
    ++newImages_;
    latenciesMs_.push_back(static_cast<double>(nowNanoseconds - stamp->sourceNanoseconds) / 1e6);
  }
  ++newImagesEver_;
  frame_ = stamp->frame;
}

}  // namespace player
