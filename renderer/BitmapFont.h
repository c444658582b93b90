#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace renderer {

// A tiny 5 x 7 pixel font (digits, space, '-', '.', '/' and the letters that the test pattern and
// the player's tile labels write), so that a frame can carry readable text without a font library.
// Characters it lacks draw as blanks.
class BitmapFont {
 public:
  static constexpr int kGlyphWidth = 5;
  static constexpr int kGlyphHeight = 7;
  // Horizontal distance from one character to the next, in font pixels.
  static constexpr int kAdvance = kGlyphWidth + 1;

  // Draws `text` with its top-left corner at (x, y), each font pixel a `scale` x `scale` square
  // of `colour`. Clipped to the `width` x `height` image whose rows are `pitch` pixels apart.
  static void DrawText(std::uint32_t* pixels, int width, int height, std::size_t pitch, int x,
                       int y, int scale, std::uint32_t colour, std::string_view text);

  // Width in image pixels of `length` characters at `scale`.
  static constexpr int TextWidth(std::size_t length, int scale) {
    return static_cast<int>(length) * kAdvance * scale;
  }
};

}  // namespace renderer
