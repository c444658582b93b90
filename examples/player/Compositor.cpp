/*
 * Paints a window's element tree in software into a picture of device pixels. Compose waits for
 * the render thread and then uses ComposeCurrent, which sizes and clears the target and starts
 * Draw at the window's content. Draw recurses through panels and Viewbox children, painting a
 * parent before what it holds. DeviceRect turns layout bounds into pixels for host backgrounds and
 * images alike, then FitInto and Blit place and stretch the front buffer.
 */
#include "examples/player/Compositor.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "orvex/DX9VideoControl.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Viewbox.h"
#include "platform/wpf/Window.h"

namespace player {

namespace {

using platform::wpf::FrameworkElement;

void FillRect(Framebuffer& target, const PixelRect& rect, std::uint32_t colour) {
  // Both edges are clamped rather than the width, so only the visible part is painted: x = -10
  // with width 30 gives columns 0 to 19. A rectangle wholly outside ends up with equal edges and
  // fills nothing.
  const int x0 = std::clamp(rect.x, 0, target.width);
  const int x1 = std::clamp(rect.x + rect.width, 0, target.width);
  const int y0 = std::clamp(rect.y, 0, target.height);
  const int y1 = std::clamp(rect.y + rect.height, 0, target.height);
  for (int y = y0; y < y1; ++y) {
    auto row = target.pixels.begin() + static_cast<std::ptrdiff_t>(y) * target.width;
    std::fill(row + x0, row + x1, colour);
  }
}

// Nearest-pixel stretch of `front` into `rect`, clipped to the target.
void Blit(Framebuffer& target, const platform::wpf::D3DImage::FrontBuffer& front,
          const PixelRect& rect) {
  if (rect.width <= 0 || rect.height <= 0 || front.width <= 0 || front.height <= 0)
    return;
  const int x0 = std::max(rect.x, 0);
  const int x1 = std::min(rect.x + rect.width, target.width);
  const int y0 = std::max(rect.y, 0);
  const int y1 = std::min(rect.y + rect.height, target.height);
  // A rectangle wholly to the left or right would make x1 - x0 negative, and the cast below would
  // turn that into a huge vector size. Rows need no such check, because their loop then simply
  // does not run.
  if (x0 >= x1)
    return;
  // The source column of each target column, worked out once: a 64-bit division per pixel is
  // a library call on 32-bit x86.
  std::vector<std::uint32_t> sourceColumns(static_cast<std::size_t>(x1 - x0));
  for (int x = x0; x < x1; ++x) {
    // The offset is taken from the unclipped rect.x, so clipping crops the image instead of
    // squeezing it. With rect.x = -10, rect.width = 100 and front.width = 50, target column 0
    // reads source column 10 * 50 / 100 = 5. As x - rect.x stays below rect.width, the result
    // stays below front.width.
    sourceColumns[static_cast<std::size_t>(x - x0)] = static_cast<std::uint32_t>(
        static_cast<std::int64_t>(x - rect.x) * front.width / rect.width);
  }
  for (int y = y0; y < y1; ++y) {
    const auto sourceY = static_cast<std::size_t>(static_cast<std::int64_t>(y - rect.y) *
                                                  front.height / rect.height);
    const std::uint32_t* source = front.pixels.data() + sourceY * front.width;
    std::uint32_t* row = target.pixels.data() + static_cast<std::size_t>(y) * target.width + x0;
    for (std::size_t i = 0; i < sourceColumns.size(); ++i)
      row[i] = source[sourceColumns[i]] | 0xFF000000u;  // composition shows the surface as opaque
  }
}

// An Image stretches its source uniformly into its box and centres it.
PixelRect FitInto(const PixelRect& box, double sourceWidth, double sourceHeight) {
  // This also keeps the divisions below from dividing by zero; Blit skips the empty rectangle
  // returned here.
  if (sourceWidth <= 0 || sourceHeight <= 0)
    return {};
  // The smaller ratio lets the whole source fit. A 400x300 source in a 640x360 box has ratios 1.6
  // and 1.2, so it becomes 480x360 and starts 80 pixels in from the left.
  const double fit = std::min(box.width / sourceWidth, box.height / sourceHeight);
  const int width = static_cast<int>(std::lround(sourceWidth * fit));
  const int height = static_cast<int>(std::lround(sourceHeight * fit));
  return {box.x + (box.width - width) / 2, box.y + (box.height - height) / 2, width, height};
}

void Draw(Framebuffer& target, FrameworkElement& element, double scale) {
  if (dynamic_cast<ORVEX::UI::WPF::DX9VideoControl*>(&element) != nullptr)
    FillRect(target, Compositor::DeviceRect(element, scale), Compositor::kHostBackground);
  if (auto* image = dynamic_cast<platform::wpf::Image*>(&element)) {
    if (auto* source = dynamic_cast<platform::wpf::D3DImage*>(image->Source())) {
      const PixelRect box = Compositor::DeviceRect(element, scale);
      const PixelRect fitted = FitInto(box, source->Width(), source->Height());
      // Read in place: a copy of every image per picture is a large allocation each.
      source->ReadFrontBuffer([&](const platform::wpf::D3DImage::FrontBuffer& front) {
        // With no presented pixels, whatever was painted beneath stays visible, such as the host's
        // background.
        if (!front.pixels.empty())
          Blit(target, front, fitted);
      });
    }
  }
  if (auto* panel = dynamic_cast<platform::wpf::Panel*>(&element)) {
    const platform::wpf::UIElementCollection& children = panel->Children();
    // Children are drawn in index order, so a later one covers an earlier one where they overlap.
    for (std::size_t i = 0; i < children.Count(); ++i)
      Draw(target, *children[i], scale);
  } else if (auto* viewbox = dynamic_cast<platform::wpf::Viewbox*>(&element)) {
    if (viewbox->Child() != nullptr)
      Draw(target, *viewbox->Child(), scale);
  }
}

}  // namespace

PixelRect Compositor::DeviceRect(const FrameworkElement& element, double scale) {
  const platform::wpf::RenderBounds& bounds = element.Bounds();
  // Edges are rounded, not sizes, so that neighbours sharing an edge meet without a gap or
  // overlap. At scale 1.5, an element at X = 1 of width 1 covers pixel 2 up to 3, and its
  // neighbour at X = 2 starts at 3; a width rounded by itself would be 2 and overlap it.
  const auto x0 = static_cast<int>(std::lround(bounds.X * scale));
  const auto y0 = static_cast<int>(std::lround(bounds.Y * scale));
  const auto x1 = static_cast<int>(std::lround((bounds.X + bounds.Width) * scale));
  const auto y1 = static_cast<int>(std::lround((bounds.Y + bounds.Height) * scale));
  return {x0, y0, x1 - x0, y1 - y0};
}

Framebuffer Compositor::Compose(const platform::wpf::Window& window) {
  // The front buffers hold the frames that the render thread has finished copying.
  platform::wpf::CompositionThread::WaitForComposition();
  Framebuffer target;
  ComposeCurrent(window, target);
  return target;
}

void Compositor::ComposeCurrent(const platform::wpf::Window& window, Framebuffer& target) {
  const double scale = window.DeviceScale();
  target.width = static_cast<int>(std::lround(window.ActualWidth() * scale));
  target.height = static_cast<int>(std::lround(window.ActualHeight() * scale));
  // A picture's worth of memory each frame would be mapped and faulted in anew.
  target.pixels.assign(static_cast<std::size_t>(target.width) * target.height, kWindowBackground);
  if (window.Content() != nullptr)
    Draw(target, *window.Content(), scale);
}

}  // namespace player
