#pragma once

#include <cstddef>
#include <cstdint>

namespace renderer {

// The sample engine's moving test pattern for one stream, in X8R8G8B8 pixels:
// - the upper three fifths: seven colour bars at 75 %, with a block that moves across them;
// - the lower two fifths: a band in the stream's own colour carrying "STREAM n" and
//   "FRAME nnnnnn" in black, its right fifth left plain (the stream's swatch).
// Each stream differs in colour and number, so a picture shows which stream is where.
class TestPattern {
 public:
  TestPattern(std::uint32_t stream, std::uint32_t width, std::uint32_t height);

  std::uint32_t Stream() const noexcept { return stream_; }
  std::uint32_t Width() const noexcept { return width_; }
  std::uint32_t Height() const noexcept { return height_; }

  // Draws frame `frame` into a Width() x Height() image whose rows are `pitch` pixels apart.
  void Draw(std::uint64_t frame, std::uint32_t* pixels, std::size_t pitch) const;

  // The colour of stream `stream`'s band (streams count from 1; the colours repeat after 8).
  static std::uint32_t StreamColour(std::uint32_t stream) noexcept;
  // A point inside the swatch, as fractions of the picture's width and height: whatever the
  // frame, the pattern there is the stream's colour.
  static constexpr double kSwatchX = 0.9;
  static constexpr double kSwatchY = 0.8;

 private:
  const std::uint32_t stream_;
  const std::uint32_t width_;
  const std::uint32_t height_;
};

}  // namespace renderer
