/*
 * Repeats the platform calls of a drawn frame so that a benchmark can subtract their cost from a
 * presenter's. Handlers given the same SurfaceCycle share its cursor, so an attach by one moves
 * the next surface on for the others. The renderer, image and cycle are held by plain reference
 * and must outlive the last frame.
 */
#include "bench/PlatformFrameWork.h"

#include <algorithm>

#include "platform/runtime/GC.h"

namespace orvex::bench {

using platform::d3d9::Surface;

SurfaceCycle::SurfaceCycle(std::uint32_t width, std::uint32_t height) {
  for (Surface*& s : surfaces_)
    s = Surface::Create(width, height);
}

SurfaceCycle::~SurfaceCycle() {
  for (Surface* s : surfaces_)
    s->Release();
}

PlatformFrameWork::PlatformFrameWork(ORVEX::WindowsVideoControl::IWindowsVideoControl& renderer,
                                     platform::wpf::D3DImage& image, SurfaceCycle& surfaces,
                                     Steps steps)
    : renderer_(renderer),
      image_(image),
      surfaces_(surfaces),
      steps_(steps),
      timeout_(platform::wpf::TimeSpan{100}) {}

PlatformFrameWork::~PlatformFrameWork() {
  if (held_ != nullptr)
    held_->Release();
  // In parts that the collector takes in one call: on 32-bit x86 a run's total can be more.
  constexpr std::int64_t kPart = platform::runtime::GC::kMaxMemoryPressureCount;
  // A total of two and a half parts goes back in three calls, the last for the half.
  for (std::int64_t left = reported_; left > 0; left -= kPart)
    platform::runtime::GC::RemoveMemoryPressure(std::min(left, kPart));
}

void PlatformFrameWork::onRendering(platform::runtime::Object*, const platform::wpf::EventArgs&) {
  renderer_.renderFrame(steps_.renderWidth, steps_.renderHeight);
  if (!steps_.image)
    return;
  if (steps_.tryLock)
    image_.TryLock(timeout_);
  else
    image_.Lock();
  if (steps_.newSurface) {
    Surface* next = surfaces_.Next();
    image_.SetBackBuffer(platform::wpf::D3DResourceType::IDirect3DSurface9,
                         reinterpret_cast<std::intptr_t>(next), true);
    // Released only after SetBackBuffer, so the old surface keeps this reference until the image
    // has its successor.
    if (steps_.releaseReplaced) {
      // The reference came with the delivery (the arm's frame took it, as the renderer would).
      if (held_ != nullptr)
        held_->Release();
      held_ = next;
    }
    // Widened before multiplying: 1920 x 1080 gives 8,294,400 bytes, and 259 such attaches exceed
    // a signed 32-bit total.
    const std::int64_t bytes = std::int64_t{image_.PixelWidth()} * image_.PixelHeight() * 4;
    platform::runtime::GC::AddMemoryPressure(bytes);
    reported_ += bytes;
  }
  image_.AddDirtyRect(platform::wpf::Int32Rect{0, 0, image_.PixelWidth(), image_.PixelHeight()});
  image_.Unlock();
}

}  // namespace orvex::bench
