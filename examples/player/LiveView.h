#pragma once

#include <memory>
#include <string>

#include "examples/player/Framebuffer.h"

namespace player {

// A real window that shows the composed picture: SDL2 where the build has it, on Windows a Win32
// window presented by Direct3D 9Ex. UI thread.
class LiveView {
 public:
  virtual ~LiveView() = default;

  // Whether this build can open one at all.
  static bool Available();
  // A window for pictures of `width` x `height` pixels, scaled down where the screen is smaller;
  // null, with the reason in `error`, when no display can show one (a driver that draws
  // offscreen is no window).
  static std::unique_ptr<LiveView> Open(int width, int height, std::string& error);

  // Shows `picture` whole, with its aspect ratio: a picture of a new size resizes the window to
  // it (within the screen). Handles window events.
  virtual void Show(const Framebuffer& picture) = 0;
  // Whether the user closed the window.
  virtual bool CloseRequested() const = 0;
  // What the window shows now, read back from it.
  virtual Framebuffer ReadBack() = 0;
};

}  // namespace player
