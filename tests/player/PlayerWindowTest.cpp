#include <gtest/gtest.h>

#include <sstream>

#include "Xvfb.h"
#include "examples/player/Player.h"

// SDL's video subsystem connects to D-Bus, whose library keeps a buffer for the process that it
// frees only on a shut-down that SDL does not request. Not ours to fix; not a leak of this code.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace player {
namespace {

std::size_t Differences(const Framebuffer& a, const Framebuffer& b) {
  std::size_t differences = 0;
  for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    differences += a.pixels[i] != b.pixels[i] ? 1 : 0;
  return differences;
}

TEST(PlayerWindowTest, TheWindowShowsTheComposedPicture) {
#if !defined(ORVEX_PLAYER_HAS_SDL2)
  GTEST_SKIP() << "this build has no window support (SDL2 was not found)";
#endif
  if (!testing::Xvfb::Installed())
    GTEST_SKIP() << "Xvfb is not installed";
  testing::Xvfb display;
  std::string error;
  ASSERT_TRUE(display.Start(error)) << error;

  PlayerOptions options;
  options.frames = 60;
  options.window = true;
  options.snapshot.clear();
  std::ostringstream out;

  const PlayerReport report = RunPlayer(options, out);

  ASSERT_EQ(report.exitCode, 0) << report.failure << "\n" << out.str();
  EXPECT_EQ(report.windowFrames, 60u);
  EXPECT_EQ(report.windowShown.pixels, report.picture.pixels);
  ASSERT_EQ(report.windowReadBack.width, report.picture.width);
  ASSERT_EQ(report.windowReadBack.height, report.picture.height);
  EXPECT_EQ(Differences(report.windowReadBack, report.picture), 0u);
}

}  // namespace
}  // namespace player
