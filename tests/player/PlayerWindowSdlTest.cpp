// The live window's SDL2 back-end, on an Xvfb of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "PlayerWindowTest.h"
#include "Xvfb.h"
#include "examples/player/Player.h"

// SDL's video subsystem connects to D-Bus, whose library keeps a buffer for the process that it
// frees only on a shut-down that SDL does not request. Not ours to fix; not a leak of this code.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace player::testing {
namespace {

using ::testing::HasSubstr;

#if defined(ORVEX_PLAYER_HAS_SDL2)
constexpr bool kHasSdl = true;
#else
constexpr bool kHasSdl = false;
#endif

class SdlBackEnd final : public WindowBackEnd {
 public:
  const char* Name() const override { return "Sdl"; }
  std::string Prepare() override {
    if (!kHasSdl)
      return "this build has no window support (SDL2 was not found)";
    if (!Xvfb::Installed())
      return "Xvfb is not installed";
    display_ = std::make_unique<Xvfb>();
    std::string error;
    EXPECT_TRUE(display_->Start(error)) << error;
    return {};
  }
  void Release() override { display_.reset(); }
  // The size Xvfb gives its screen.
  int ScreenWidth() const override { return 1920; }
  int ScreenHeight() const override { return 1200; }

 private:
  std::unique_ptr<Xvfb> display_;
};

SdlBackEnd sdl;
INSTANTIATE_TEST_SUITE_P(Sdl, PlayerWindowTest, ::testing::Values(&sdl), BackEndName);

TEST(PlayerWindowSdlTest, WithoutAUsableDisplayWindowFailsAtOnceNamingTheCause) {
  if (!kHasSdl)
    GTEST_SKIP() << "this build has no window support (SDL2 was not found)";
  struct NoDisplay {
    const char* display;  // DISPLAY, or null for none
    const char* driver;   // SDL_VIDEODRIVER, or null for SDL's own choice
    const char* reason;
  };
  const NoDisplay cases[] = {
      {nullptr, nullptr, "no display to open a window on: DISPLAY and WAYLAND_DISPLAY are not set"},
      {":987", nullptr, "no display to open a window on: cannot connect to DISPLAY ':987'"},
      {nullptr, "offscreen", "'offscreen', which shows nothing"},
      {nullptr, "dummy", "'dummy', which shows nothing"},
  };
  for (const NoDisplay& c : cases) {
    SCOPED_TRACE(std::string(c.display != nullptr ? c.display : "no display") + ", " +
                 (c.driver != nullptr ? c.driver : "SDL's choice"));
    unsetenv("WAYLAND_DISPLAY");
    if (c.display != nullptr)
      setenv("DISPLAY", c.display, 1);
    else
      unsetenv("DISPLAY");
    if (c.driver != nullptr)
      setenv("SDL_VIDEODRIVER", c.driver, 1);
    else
      unsetenv("SDL_VIDEODRIVER");
    std::ostringstream out;
    std::ostringstream err;
    const int code = PlayerMain({"--window", "--frames", "600", "--no-snapshot"}, out, err);
    EXPECT_EQ(code, kExitFailed);
    EXPECT_THAT(err.str(), HasSubstr(c.reason));
    EXPECT_EQ(out.str(), "") << "no run and no report of zeros";
  }
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
}  // namespace player::testing
