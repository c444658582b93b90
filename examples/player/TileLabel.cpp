#include "examples/player/TileLabel.h"

#include <algorithm>
#include <cstdio>

#include "renderer/BitmapFont.h"

namespace player {

namespace {
constexpr std::uint32_t kBox = 0xFF000000u;
constexpr std::uint32_t kInk = 0xFFFFFFFFu;
constexpr int kPadding = 2;  // font pixels around the text
// The largest font scale first: two image pixels a font pixel make letters 14 pixels tall.
constexpr int kScales[] = {2, 1};

int Width(const std::string& text, int scale) {
  return renderer::BitmapFont::TextWidth(text.size(), scale) + 2 * kPadding * scale;
}

int Height(int scale) {
  return (renderer::BitmapFont::kGlyphHeight + 2 * kPadding) * scale;
}

// The scale the label is drawn at in `tile`, or 0 for none: the label takes at most the tile's
// width and a third of its height.
int ScaleFor(const PixelRect& tile, const std::string& text) {
  for (const int scale : kScales) {
    if (tile.width >= Width(text, scale) && tile.height >= Height(scale) * (scale == 1 ? 2 : 3))
      return scale;
  }
  return 0;
}

}  // namespace

std::string TileLabel::Text(int host, const std::string& presenter, double shownPerSecond) {
  char text[64];
  std::snprintf(text, sizeof text, "%d %s %.1f/s", host, presenter.c_str(), shownPerSecond);
  return text;
}

PixelRect TileLabel::Box(const PixelRect& tile, const std::string& text) {
  const int scale = ScaleFor(tile, text);
  if (scale == 0)
    return PixelRect{tile.x, tile.y, 0, 0};
  return PixelRect{tile.x, tile.y, Width(text, scale), Height(scale)};
}

void TileLabel::Draw(Framebuffer& picture, const PixelRect& tile, const std::string& text) {
  const int scale = ScaleFor(tile, text);
  if (scale == 0)
    return;
  const PixelRect box = Box(tile, text);
  const int x0 = std::max(box.x, 0);
  const int y0 = std::max(box.y, 0);
  const int x1 = std::min(box.x + box.width, picture.width);
  const int y1 = std::min(box.y + box.height, picture.height);
  for (int y = y0; y < y1; ++y) {
    auto row = picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width;
    std::fill(row + x0, row + std::max(x0, x1), kBox);
  }
  renderer::BitmapFont::DrawText(picture.pixels.data(), std::min(box.x + box.width, picture.width),
                                 std::min(box.y + box.height, picture.height),
                                 static_cast<std::size_t>(picture.width), box.x + kPadding * scale,
                                 box.y + kPadding * scale, scale, kInk, text);
}

}  // namespace player
