#include "examples/player/HostWatch.h"

#include <optional>

#include "platform/d3d9/IDirect3DSurface9.h"
#include "platform/wpf/D3DImage.h"
#include "renderer/TestPatternStamp.h"

namespace player {

namespace {

// The stamp in the first pixels of the top row, read through the surface's own interface (on
// Windows a real render target, made lockable by the engine). UI thread, which alone changes the
// image's back buffer: the image's reference keeps the surface alive meanwhile.
std::optional<renderer::TestPatternStamp> StampOf(std::intptr_t backBuffer) {
  auto* surface = reinterpret_cast<IDirect3DSurface9*>(backBuffer);
  D3DSURFACE_DESC desc{};
  if (FAILED(surface->GetDesc(&desc)) || desc.Width < renderer::TestPatternStamp::kPixels ||
      desc.Height == 0)
    return std::nullopt;
  const RECT stampPixels{0, 0, static_cast<LONG>(renderer::TestPatternStamp::kPixels), 1};
  D3DLOCKED_RECT locked{};
  if (FAILED(surface->LockRect(&locked, &stampPixels, D3DLOCK_READONLY)))
    return std::nullopt;
  const std::optional<renderer::TestPatternStamp> stamp = renderer::TestPatternStamp::Read(
      static_cast<const std::uint32_t*>(locked.pBits), renderer::TestPatternStamp::kPixels);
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

void HostWatch::EndSecond() {
  Second second;
  second.newImages = newImages_ - secondStart_.newImages;
  second.repeats = repeats_ - secondStart_.repeats;
  second.firstLatency = secondStart_.endLatency;
  second.endLatency = latenciesMs_.size();
  seconds_.push_back(second);
  secondStart_ = Second{newImages_, repeats_, 0, latenciesMs_.size()};
}

}  // namespace player
