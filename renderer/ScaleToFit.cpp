#include "renderer/ScaleToFit.h"

#include <algorithm>
#include <cstring>

namespace renderer {

void ScaleToFit(const std::uint32_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                std::uint32_t* target, std::uint32_t width, std::uint32_t height,
                std::size_t pitch) {
  constexpr std::uint32_t kBlack = 0xFF000000u;
  if (width == 0 || height == 0)
    return;
  if (sourceWidth == 0 || sourceHeight == 0) {
    for (std::uint32_t y = 0; y < height; ++y)
      std::fill(target + y * pitch, target + y * pitch + width, kBlack);
    return;
  }
  // Width-limited when width / sourceWidth <= height / sourceHeight; integers keep it exact.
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
    if (fitWidth == sourceWidth) {
      std::memcpy(row + left, sourceRow, sizeof(std::uint32_t) * fitWidth);
      continue;
    }
    for (std::uint32_t x = 0; x < fitWidth; ++x)
      row[left + x] = sourceRow[std::uint64_t{x} * sourceWidth / fitWidth];
  }
}

}  // namespace renderer
