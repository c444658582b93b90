#pragma once

#include <cstdint>
#include <vector>

namespace player {

// A picture in device pixels, 0xAARRGGBB, rows packed; always opaque.
struct Framebuffer {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  Framebuffer() = default;
  Framebuffer(int w, int h, std::uint32_t fill)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A rectangle in device pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

}  // namespace player
