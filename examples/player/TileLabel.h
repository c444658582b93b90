#pragma once

#include <string>

#include "examples/player/Framebuffer.h"

namespace player {

// A host's label in the live window: its presenter kind and the rate of new images it shows,
// in the tile's top-left corner on a dark box, so that it reads over any picture.
class TileLabel {
 public:
  // "DX9EX 30.0 FPS"; the font has capitals only.
  static std::string Text(const std::string& presenter, double shownPerSecond);
  // Draws `text` into `picture` inside `tile`, clipped to both; a tile too small gets none.
  static void Draw(Framebuffer& picture, const PixelRect& tile, const std::string& text);
};

}  // namespace player
