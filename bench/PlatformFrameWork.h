#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/IWindowsVideoControl.h"
#include "platform/d3d9/standin/Surface.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Events.h"

namespace orvex::bench {

// The surfaces a frame benchmark attaches, one after the other, whichever arm attaches: four, so
// that every attach is of a surface that neither the image nor the presenter holds (two arms of a
// round may attach back to back, and a presenter's last attach may lie three attaches back).
// Holds each surface's creation reference; an image or a presenter that still holds a surface
// when the cycle goes holds a reference of its own.
class SurfaceCycle {
 public:
  static constexpr std::size_t kCount = 4;
  SurfaceCycle(std::uint32_t width, std::uint32_t height);
  ~SurfaceCycle();
  SurfaceCycle(const SurfaceCycle&) = delete;
  SurfaceCycle& operator=(const SurfaceCycle&) = delete;

  platform::d3d9::Surface* At(std::size_t i) const { return surfaces_[i]; }
  // The surface that the next attach takes.
  platform::d3d9::Surface* Peek() const { return surfaces_[next_ % kCount]; }
  // The same, for the attach that takes it: the one after it from then on.
  platform::d3d9::Surface* Next() { return surfaces_[next_++ % kCount]; }

 private:
  platform::d3d9::Surface* surfaces_[kCount] = {};
  std::size_t next_ = 1;  // surface 0 is attached when the scene is made
};

// A frame handler that makes the platform's calls of a presenter's drawn frame, in the
// presenter's order, without the presenter: the renderer's renderFrame, then (unless `image` is
// off) the image's lock span: Lock or TryLock, a new back buffer from the cycle with its memory
// report to the collector (and the release of the surface it replaces, for the DXVA-HD
// presenter, which holds a reference on the surface it shows), the whole image dirty, Unlock.
//
// UI thread.
class PlatformFrameWork : public platform::runtime::Object {
 public:
  struct Steps {
    std::uint32_t renderWidth = 0;  // renderFrame's arguments
    std::uint32_t renderHeight = 0;
    bool image = true;  // off: renderFrame alone
    bool tryLock = false;
    bool newSurface = false;
    bool releaseReplaced = false;
  };
  PlatformFrameWork(ORVEX::WindowsVideoControl::IWindowsVideoControl& renderer,
                    platform::wpf::D3DImage& image, SurfaceCycle& surfaces, Steps steps);
  // Withdraws the memory it reported and gives back the reference it holds.
  ~PlatformFrameWork() override;

  void onRendering(platform::runtime::Object*, const platform::wpf::EventArgs&);

 private:
  ORVEX::WindowsVideoControl::IWindowsVideoControl& renderer_;
  platform::wpf::D3DImage& image_;
  SurfaceCycle& surfaces_;
  const Steps steps_;
  const platform::wpf::Duration timeout_;
  platform::d3d9::Surface* held_ = nullptr;  // the reference taken for the last attach
  std::int64_t reported_ = 0;
};

}  // namespace orvex::bench
