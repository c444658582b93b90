/*
 * Paints a frame from the stream and frame numbers alone, so the same pair gives the same picture
 * and nothing is kept between frames. Draw works from back to front: colour bars over the top
 * three fifths, a band in the stream's colour below, then the moving block, then the text.
 */
#include "renderer/TestPattern.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "renderer/BitmapFont.h"

namespace renderer {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t kBlack = kOpaque;

constexpr std::array<std::uint32_t, 7> kBars = {
    0xFFC0C0C0u, 0xFFC0C000u, 0xFF00C0C0u, 0xFF00C000u, 0xFFC000C0u, 0xFFC00000u, 0xFF0000C0u,
};

constexpr std::array<std::uint32_t, 8> kStreamColours = {
    0xFFFF8C00u,  // orange
    0xFF40A0FFu,  // sky blue
    0xFF80FF40u,  // lime
    0xFFFF60C0u,  // pink
    0xFFA070FFu,  // violet
    0xFFFFD040u,  // gold
    0xFF40FFD0u,  // aqua
    0xFFFF6060u,  // coral
};

// Right and bottom edges are exclusive. Nothing is clipped, so callers must keep the rectangle
// inside the picture and x0 no greater than x1.
void Fill(std::uint32_t* pixels, std::size_t pitch, std::uint32_t x0, std::uint32_t y0,
          std::uint32_t x1, std::uint32_t y1, std::uint32_t colour) {
  for (std::uint32_t y = y0; y < y1; ++y)
    std::fill(pixels + y * pitch + x0, pixels + y * pitch + x1, colour);
}

}  // namespace

TestPattern::TestPattern(std::uint32_t stream, std::uint32_t width, std::uint32_t height)
    : stream_(stream), width_(width), height_(height) {}

std::uint32_t TestPattern::StreamColour(std::uint32_t stream) noexcept {
  // Adding the size before subtracting 1 keeps stream 0 from wrapping. Stream 1 gets index 0,
  // stream 0 index 7, and stream 9 index 0 again.
  return kStreamColours[(stream + kStreamColours.size() - 1) % kStreamColours.size()];
}

void TestPattern::Draw(std::uint64_t frame, std::uint32_t* pixels, std::size_t pitch) const {
  const std::uint32_t w = width_;
  const std::uint32_t h = height_;
  if (w == 0 || h == 0)
    return;
  const std::uint32_t barsBottom = h * 3 / 5;

  for (std::size_t bar = 0; bar < kBars.size(); ++bar) {
    // Multiplying before dividing makes each bar start where the last one ended, with the final
    // edge exactly at w. A width of 100 gives 0, 14, 28, 42, 57, 71, 85, 100.
    const auto x0 = static_cast<std::uint32_t>(w * bar / kBars.size());
    const auto x1 = static_cast<std::uint32_t>(w * (bar + 1) / kBars.size());
    Fill(pixels, pitch, x0, 0, x1, barsBottom, kBars[bar]);
  }
  const std::uint32_t colour = StreamColour(stream_);
  Fill(pixels, pitch, 0, barsBottom, w, h, colour);

  // The block sweeps to and fro across the bars, four pixels a frame: black, with the stream's
  // colour inside, so that motion shows even where two streams have similar bars.
  const std::uint32_t block = std::max<std::uint32_t>(2, std::min(barsBottom, w) / 3);
  // Keeps travel at 1 or more and the subtraction for y from wrapping; a picture too small for the
  // block goes without it.
  if (block < w && block <= barsBottom) {
    const std::uint64_t travel = w - block;
    const std::uint64_t step = (frame * 4) % (2 * travel + 1);
    // Folds the second half of the cycle back. With travel 100, frame 25 gives x = 100, frame 26
    // gives 2 * 100 - 104 = 96, and frame 50 is back at 0.
    const auto x = static_cast<std::uint32_t>(step <= travel ? step : 2 * travel - step);
    const std::uint32_t y = (barsBottom - block) / 2;
    Fill(pixels, pitch, x, y, x + block, y + block, kBlack);
    // A block under 5 pixels gets inset 0, so the colour covers the black entirely.
    const std::uint32_t inset = block / 5;
    Fill(pixels, pitch, x + inset, y + inset, x + block - inset, y + block - inset, colour);
  }

  // Text stays left of the swatch: at most 12 characters within three quarters of the width.
  const int maxByWidth = static_cast<int>(w * 3 / 4) / BitmapFont::TextWidth(12, 1);
  const int scale = std::max(1, std::min(static_cast<int>(h / 60), maxByWidth));
  char streamText[24];
  std::snprintf(streamText, sizeof streamText, "STREAM %u", static_cast<unsigned>(stream_));
  char frameText[24];
  // The remainder keeps the number to six digits, so the text stays at the 12 characters the scale
  // allows for: frame 1000007 reads FRAME 000007.
  std::snprintf(frameText, sizeof frameText, "FRAME %06llu",
                static_cast<unsigned long long>(frame % 1000000));
  const int x = static_cast<int>(w / 25);
  const int y = static_cast<int>(barsBottom + (h - barsBottom) / 8);
  const int lineHeight = (BitmapFont::kGlyphHeight + 2) * scale;
  BitmapFont::DrawText(pixels, static_cast<int>(w * 4 / 5), static_cast<int>(h), pitch, x, y, scale,
                       kBlack, streamText);
  BitmapFont::DrawText(pixels, static_cast<int>(w * 4 / 5), static_cast<int>(h), pitch, x,
                       y + lineHeight, scale, kBlack, frameText);
}

}  // namespace renderer
