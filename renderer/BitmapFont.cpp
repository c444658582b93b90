/*
 * Draws a line of text straight into a 32-bit pixel image from glyph tables held in the code.
 * DrawText looks up the row masks of each character, turns each set bit into a scaled square and
 * leaves clipping to the rectangle fill, so text may start or end outside the image. Nothing is
 * kept between calls.
 */
#include "renderer/BitmapFont.h"

#include <algorithm>
#include <array>

namespace renderer {

namespace {

// One glyph: seven rows, the leftmost pixel in bit 4.
using Glyph = std::array<std::uint8_t, BitmapFont::kGlyphHeight>;

constexpr Glyph kBlank = {0, 0, 0, 0, 0, 0, 0};

// Indexed by the character minus '0', so the rows must stay in the order 0 to 9.
constexpr std::array<Glyph, 10> kDigits = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
}};

struct Letter {
  char c;
  Glyph glyph;
};

constexpr std::array<Letter, 7> kLetters = {{
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
}};

const Glyph& GlyphOf(char c) {
  if (c >= '0' && c <= '9')
    return kDigits[static_cast<std::size_t>(c - '0')];
  for (const Letter& letter : kLetters) {
    if (letter.c == c)
      return letter.glyph;
  }
  // Case is not folded: 'a' matches no entry and gives a blank, which still takes a full advance
  // in DrawText.
  return kBlank;
}

void FillRect(std::uint32_t* pixels, int width, int height, std::size_t pitch, int x, int y, int w,
              int h, std::uint32_t colour) {
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  const int right = std::min(x + w, width);
  const int bottom = std::min(y + h, height);
  for (int row = top; row < bottom; ++row) {
    std::uint32_t* line = pixels + static_cast<std::size_t>(row) * pitch;
    // For a rectangle wholly beside the image, right falls below left, and the max makes the range
    // empty. With x = -5 and w = 3, left is 0 and right is -2, so nothing is filled.
    std::fill(line + left, line + std::max(left, right), colour);
  }
}

}  // namespace

void BitmapFont::DrawText(std::uint32_t* pixels, int width, int height, std::size_t pitch, int x,
                          int y, int scale, std::uint32_t colour, std::string_view text) {
  int originX = x;
  for (char c : text) {
    const Glyph& glyph = GlyphOf(c);
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int column = 0; column < kGlyphWidth; ++column) {
        // Column 0 is the leftmost pixel, so the shift runs from 4 down to 0 as the column goes
        // from 0 to 4.
        if ((glyph[static_cast<std::size_t>(row)] >> (kGlyphWidth - 1 - column)) & 1) {
          FillRect(pixels, width, height, pitch, originX + column * scale, y + row * scale, scale,
                   scale, colour);
        }
      }
    }
    // At scale 2 the next character starts 12 pixels on: 10 for the glyph and 2 for the gap.
    originX += kAdvance * scale;
  }
}

}  // namespace renderer
