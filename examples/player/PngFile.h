#pragma once

#include <optional>
#include <string>

#include "examples/player/Framebuffer.h"

namespace player {

// 8-bit RGB PNG files through libpng.
class PngFile {
 public:
  // False, with the reason in `error`, when the file cannot be written.
  static bool Write(const std::string& path, const Framebuffer& picture, std::string& error);
  // The picture in `path`, opaque; unset, with the reason in `error`, when it cannot be read.
  static std::optional<Framebuffer> Read(const std::string& path, std::string& error);
};

}  // namespace player
