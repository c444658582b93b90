#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace renderer {

// What the sample engine writes into the first pixels of the top row of every image it renders:
// the stream's frame serial and the moment its source thread finished that frame. Whoever reads
// the shown image back learns which frame it is and how old. Each pixel carries 24 bits and is
// opaque; a marker and a check word make a picture without a stamp read as none.
struct TestPatternStamp {
  std::uint64_t frame = 0;             // 1 upward; 48 bits are kept
  std::int64_t sourceNanoseconds = 0;  // std::chrono::steady_clock, since its epoch

  static constexpr std::size_t kPixels = 7;

  // Writes into `row` when it is at least kPixels wide; a narrower image carries no stamp.
  static void Write(const TestPatternStamp& stamp, std::uint32_t* row, std::size_t width) noexcept {
    if (width < kPixels)
      return;
    const auto time = static_cast<std::uint64_t>(stamp.sourceNanoseconds);
    const std::uint32_t words[kPixels - 1] = {
        kMarker,       Bits(stamp.frame, 0), Bits(stamp.frame, 24),
        Bits(time, 0), Bits(time, 24),       Bits(time, 48),
    };
    for (std::size_t i = 0; i + 1 < kPixels; ++i)
      row[i] = kOpaque | words[i];
    row[kPixels - 1] = kOpaque | Check(words);
  }

  // The stamp in `row`, or none when the row is too narrow or holds no intact stamp.
  static std::optional<TestPatternStamp> Read(const std::uint32_t* row,
                                              std::size_t width) noexcept {
    if (width < kPixels)
      return std::nullopt;
    std::uint32_t words[kPixels - 1];
    for (std::size_t i = 0; i + 1 < kPixels; ++i)
      words[i] = row[i] & kWordMask;
    if (words[0] != kMarker || (row[kPixels - 1] & kWordMask) != Check(words))
      return std::nullopt;
    TestPatternStamp stamp;
    stamp.frame = std::uint64_t{words[1]} | std::uint64_t{words[2]} << 24;
    stamp.sourceNanoseconds = static_cast<std::int64_t>(
        std::uint64_t{words[3]} | std::uint64_t{words[4]} << 24 | std::uint64_t{words[5]} << 48);
    return stamp;
  }

 private:
  static constexpr std::uint32_t kOpaque = 0xFF000000u;
  static constexpr std::uint32_t kWordMask = 0x00FFFFFFu;
  static constexpr std::uint32_t kMarker = 0x5A17C3u;

  static constexpr std::uint32_t Bits(std::uint64_t value, int shift) noexcept {
    return static_cast<std::uint32_t>(value >> shift) & kWordMask;
  }
  static constexpr std::uint32_t Check(const std::uint32_t (&words)[kPixels - 1]) noexcept {
    std::uint32_t check = 0xA5C35Au;
    for (std::uint32_t word : words)
      check = ((check << 5 | check >> 19) & kWordMask) ^ word;
    return check;
  }
};

}  // namespace renderer
