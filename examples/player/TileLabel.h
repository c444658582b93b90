#pragma once

#include <string>

#include "examples/player/Framebuffer.h"

namespace player {

// A host's label in the live window: its number, its presenter kind as the report spells it and
// the rate of new images it shows, in the tile's top-left corner on a dark box, so that it reads
// over any picture. Drawn large where the tile has room (legible on a full-HD screen at the
// default size), small where it has not.
class TileLabel {
 public:
  // "3 DXVA-HD 30.0/s".
  static std::string Text(int host, const std::string& presenter, double shownPerSecond);
  // Where Draw puts the label of `text` in `tile`: empty when the tile is too small for one.
  static PixelRect Box(const PixelRect& tile, const std::string& text);
  // Draws `text` into `picture` inside `tile`, clipped to both; a tile too small gets none.
  static void Draw(Framebuffer& picture, const PixelRect& tile, const std::string& text);
};

}  // namespace player
