/*
 * Works out the picture's rectangle in integer arithmetic, then writes the target from top to
 * bottom, bars and picture in one pass. One NearestStep chooses the source row for each picture
 * row, and a fresh one per row chooses the pixels within it. The vertical stepper advances only on
 * picture rows, so it still stands at source row 0 when the top bar ends. Pixels between `width`
 * and `pitch` are left untouched.
 */
#include "renderer/ScaleToFit.h"

#include <algorithm>
#include <cstring>

namespace renderer {

namespace {

// Walks floor(i * numerator / denominator) for i = 0, 1, 2, ... without a division per step:
// the quotient and remainder advance by the ratio's own quotient and remainder.
class NearestStep {
 public:
  NearestStep(std::uint32_t numerator, std::uint32_t denominator)
      : step_(numerator / denominator),
        carry_(numerator % denominator),
        denominator_(denominator) {}

  std::uint32_t Index() const noexcept { return index_; }
  void Advance() noexcept {
    index_ += step_;
    remainder_ += carry_;
    // Both remainder_ and carry_ are below denominator_, so their sum stays below twice that and
    // one subtraction is enough. For 5 over 3 (step 1, carry 2) the indices run 0, 1, 3.
    if (remainder_ >= denominator_) {
      remainder_ -= denominator_;
      ++index_;
    }
  }

 private:
  const std::uint32_t step_;
  const std::uint32_t carry_;
  const std::uint32_t denominator_;
  std::uint32_t index_ = 0;
  std::uint32_t remainder_ = 0;
};

}  // namespace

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
    // Adding half the divisor rounds to nearest. 1920x1080 into 800x600 gives 864960 / 1920 = 450
    // rows, hence bars of 75.
    fitHeight = static_cast<std::uint32_t>((std::uint64_t{width} * sourceHeight + sourceWidth / 2) /
                                           sourceWidth);
  } else {
    fitWidth = static_cast<std::uint32_t>((std::uint64_t{height} * sourceWidth + sourceHeight / 2) /
                                          sourceHeight);
  }
  // Rounding can reach 0 for an extreme shape: 1000x1 into 100x100 gives (100 + 500) / 1000 = 0.
  // NearestStep divides by these sizes, so they must be at least 1.
  fitWidth = std::clamp<std::uint32_t>(fitWidth, 1, width);
  fitHeight = std::clamp<std::uint32_t>(fitHeight, 1, height);
  const std::uint32_t left = (width - fitWidth) / 2;
  const std::uint32_t top = (height - fitHeight) / 2;

  NearestStep sourceY(sourceHeight, fitHeight);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint32_t* row = target + y * pitch;
    if (y < top || y >= top + fitHeight) {
      std::fill(row, row + width, kBlack);
      continue;
    }
    std::fill(row, row + left, kBlack);
    std::fill(row + left + fitWidth, row + width, kBlack);
    const std::uint32_t* sourceRow = source + std::size_t{sourceY.Index()} * sourceWidth;
    sourceY.Advance();
    // With equal widths the stepper would yield 0, 1, 2 and so on, so the row is copied whole.
    // Source and target must not overlap.
    if (fitWidth == sourceWidth) {
      std::memcpy(row + left, sourceRow, sizeof(std::uint32_t) * fitWidth);
      continue;
    }
    NearestStep sourceX(sourceWidth, fitWidth);
    std::uint32_t* out = row + left;
    for (std::uint32_t x = 0; x < fitWidth; ++x) {
      out[x] = sourceRow[sourceX.Index()];
      sourceX.Advance();
    }
  }
}

}  // namespace renderer
