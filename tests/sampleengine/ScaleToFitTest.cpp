#include "renderer/ScaleToFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace renderer {
namespace {

// The scaling in its plainest form, a 64-bit division per pixel: the engine's pictures must equal
// its pictures.
void ScaleByDivision(const std::uint32_t* source, std::uint32_t sourceWidth,
                     std::uint32_t sourceHeight, std::uint32_t* target, std::uint32_t width,
                     std::uint32_t height, std::size_t pitch) {
  constexpr std::uint32_t kBlack = 0xFF000000u;
  if (width == 0 || height == 0)
    return;
  if (sourceWidth == 0 || sourceHeight == 0) {
    for (std::uint32_t y = 0; y < height; ++y)
      std::fill(target + y * pitch, target + y * pitch + width, kBlack);
    return;
  }
  std::uint32_t fitWidth = width;
  std::uint32_t fitHeight = height;
  if (std::uint64_t{width} * sourceHeight <= std::uint64_t{height} * sourceWidth) {
    fitHeight = static_cast<std::uint32_t>((std::uint64_t{width} * sourceHeight + sourceWidth / 2) /
                                           sourceWidth);
  } else {
    fitWidth = static_cast<std::uint32_t>((std::uint64_t{height} * sourceWidth + sourceHeight / 2) /
                                          sourceHeight);
  }
  fitWidth = std::clamp<std::uint32_t>(fitWidth, 1, width);
  fitHeight = std::clamp<std::uint32_t>(fitHeight, 1, height);
  const std::uint32_t left = (width - fitWidth) / 2;
  const std::uint32_t top = (height - fitHeight) / 2;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint32_t* row = target + y * pitch;
    if (y < top || y >= top + fitHeight) {
      std::fill(row, row + width, kBlack);
      continue;
    }
    std::fill(row, row + left, kBlack);
    std::fill(row + left + fitWidth, row + width, kBlack);
    const auto sourceY =
        static_cast<std::uint32_t>(std::uint64_t{y - top} * sourceHeight / fitHeight);
    const std::uint32_t* sourceRow = source + std::size_t{sourceY} * sourceWidth;
    for (std::uint32_t x = 0; x < fitWidth; ++x)
      row[left + x] = sourceRow[std::uint64_t{x} * sourceWidth / fitWidth];
  }
}

struct Scaling {
  std::uint32_t sourceWidth, sourceHeight, width, height;
  std::size_t pitch;  // 0: the target's width
};

TEST(ScaleToFitTest, StepsPickTheSamePixelsAsDivision) {
  const Scaling cases[] = {
      {640, 360, 160, 90, 0},     // 64 hosts in 1280 x 720
      {640, 360, 320, 180, 0},    // 16 hosts
      {640, 360, 1280, 720, 0},   // enlarged
      {640, 360, 1920, 1200, 0},  // height left over: bars above and below
      {640, 360, 333, 577, 0},    // odd sizes, height-limited
      {640, 360, 641, 360, 0},    // one pixel wider than the source
      {640, 360, 640, 360, 0},    // as it is
      {640, 360, 213, 120, 256},  // rows further apart than the width
      {7, 5, 1000, 3, 0},         // tiny source into a wide strip
      {3, 1000, 17, 9, 0},        // tall thin source
      {1, 1, 5, 5, 0},           {4096, 4096, 1, 1, 0},
  };
  for (const Scaling& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " -> " << c.width
                                      << "x" << c.height << " pitch " << c.pitch);
    // Every source pixel distinct, so a wrong pick cannot match by chance.
    std::vector<std::uint32_t> source(std::size_t{c.sourceWidth} * c.sourceHeight);
    std::iota(source.begin(), source.end(), 1u);
    const std::size_t pitch = c.pitch != 0 ? c.pitch : c.width;
    // Filler between rows must survive too: neither writes past a row's width.
    std::vector<std::uint32_t> expected(pitch * c.height, 0xDEADBEEFu);
    std::vector<std::uint32_t> actual(expected);
    ScaleByDivision(source.data(), c.sourceWidth, c.sourceHeight, expected.data(), c.width,
                    c.height, pitch);
    ScaleToFit(source.data(), c.sourceWidth, c.sourceHeight, actual.data(), c.width, c.height,
               pitch);
    ASSERT_EQ(actual, expected);
  }
}

}  // namespace
}  // namespace renderer
