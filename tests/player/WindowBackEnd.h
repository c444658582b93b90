#pragma once

#include <string>

namespace player::testing {

// What the live window's tests need of the platform's window back-end (SDL2 on an Xvfb of the
// test's own, or Win32 and Direct3D 9Ex on the display Wine runs on): the same tests run on
// each.
class WindowBackEnd {
 public:
  virtual ~WindowBackEnd() = default;
  virtual const char* Name() const = 0;
  // A display for the test, kept until Release(); the reason to skip the test when there can
  // be none (an empty string when there is one).
  virtual std::string Prepare() = 0;
  virtual void Release() {}
  // The screen's size in pixels.
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
};

}  // namespace player::testing
