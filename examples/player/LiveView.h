#pragma once

#include <memory>
#include <string>

#include "examples/player/Framebuffer.h"

namespace player {

// A real window that shows the composed picture (SDL2, where the build has it). UI thread.
class LiveView {
 public:
  virtual ~LiveView() = default;

  // Whether this build can open one at all.
  static bool Available();
  // A window of `width` x `height` pixels; null, with the reason in `error`, when it cannot be
  // opened.
  static std::unique_ptr<LiveView> Open(int width, int height, std::string& error);

  // Shows `picture` (of the window's size, else it is stretched) and handles window events.
  virtual void Show(const Framebuffer& picture) = 0;
  // Whether the user closed the window.
  virtual bool CloseRequested() const = 0;
  // What the window shows now, read back from it.
  virtual Framebuffer ReadBack() = 0;
};

}  // namespace player
