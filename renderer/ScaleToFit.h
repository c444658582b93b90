#pragma once

#include <cstddef>
#include <cstdint>

namespace renderer {

// Scales a `sourceWidth` x `sourceHeight` picture (rows packed) uniformly to fit a
// `width` x `height` target (rows `pitch` pixels apart), centred, nearest pixel; the bars left
// over are black. As a video processor does, the picture keeps its aspect ratio.
void ScaleToFit(const std::uint32_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                std::uint32_t* target, std::uint32_t width, std::uint32_t height,
                std::size_t pitch);

}  // namespace renderer
