#pragma once

#include "examples/player/Framebuffer.h"

namespace platform::wpf {
class Window;
class FrameworkElement;
}  // namespace platform::wpf

namespace player {

// Composes a shown window's element tree into device pixels, as composition would: each
// element where layout put it (canvas positions, the Viewbox's uniform scaling, all in
// Bounds()), each image showing its D3DImage's presented front buffer stretched uniformly into
// its box. Video hosts get a dark background, so that letterboxing shows. UI thread.
class Compositor {
 public:
  static constexpr std::uint32_t kWindowBackground = 0xFF46505Au;  // apart from black bars
  static constexpr std::uint32_t kHostBackground = 0xFF1C2026u;

  // Waits for the render thread first, so that every image shows the latest frame.
  static Framebuffer Compose(const platform::wpf::Window& window);
  // The same into `target` (its storage kept while the size stays), without waiting: each image
  // as the render thread last composed it, as the platform's own composition, which runs on
  // its own clock, shows them. For the live window.
  static void ComposeCurrent(const platform::wpf::Window& window, Framebuffer& target);
  // An element's bounds in the window's device pixels.
  static PixelRect DeviceRect(const platform::wpf::FrameworkElement& element, double scale);
};

}  // namespace player
