#include "examples/player/TileLabel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "renderer/BitmapFont.h"

namespace player {

namespace {
constexpr std::uint32_t kBox = 0xFF000000u;
constexpr std::uint32_t kInk = 0xFFFFFFFFu;
constexpr int kPadding = 2;
}  // namespace

std::string TileLabel::Text(const std::string& presenter, double shownPerSecond) {
  std::string text;
  for (const char c : presenter)
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char rate[32];
  std::snprintf(rate, sizeof rate, " %.1f FPS", shownPerSecond);
  return text + rate;
}

void TileLabel::Draw(Framebuffer& picture, const PixelRect& tile, const std::string& text) {
  using renderer::BitmapFont;
  const int width = BitmapFont::TextWidth(text.size(), 1) + 2 * kPadding;
  const int height = BitmapFont::kGlyphHeight + 2 * kPadding;
  if (tile.width < width || tile.height < height * 2)
    return;
  const int x0 = std::max(tile.x, 0);
  const int y0 = std::max(tile.y, 0);
  const int x1 = std::min({tile.x + width, picture.width});
  const int y1 = std::min({tile.y + height, picture.height});
  for (int y = y0; y < y1; ++y) {
    auto row = picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width;
    std::fill(row + x0, row + std::max(x0, x1), kBox);
  }
  BitmapFont::DrawText(picture.pixels.data(), std::min(tile.x + width, picture.width),
                       std::min(tile.y + height, picture.height),
                       static_cast<std::size_t>(picture.width), tile.x + kPadding,
                       tile.y + kPadding, 1, kInk, text);
}

}  // namespace player
