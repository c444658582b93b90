#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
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

using ::testing::HasSubstr;

constexpr std::uint32_t kLabelInk = 0xFFFFFFFFu;
constexpr int kLabelHeight = 11;  // the font's 7 rows and 2 pixels around them

bool InLabel(const PixelRect& host, int x, int y) {
  return x >= host.x && x < host.x + host.width && y >= host.y && y < host.y + kLabelHeight;
}

#define SKIP_WITHOUT_SDL()                                                     \
  do {                                                                         \
    if (!kHasSdl)                                                              \
      GTEST_SKIP() << "this build has no window support (SDL2 was not found)"; \
  } while (false)

#if defined(ORVEX_PLAYER_HAS_SDL2)
constexpr bool kHasSdl = true;
#else
constexpr bool kHasSdl = false;
#endif

class PlayerWindowTest : public ::testing::Test {
 protected:
  // A virtual display, or a skip where there is none to start.
  bool StartDisplay() {
    if (!testing::Xvfb::Installed())
      return false;
    std::string error;
    started_ = display_.Start(error);
    EXPECT_TRUE(started_) << error;
    return started_;
  }

  testing::Xvfb display_;
  bool started_ = false;
};

TEST_F(PlayerWindowTest, TheWindowShowsTheComposedPictureWithATileLabelPerHost) {
  SKIP_WITHOUT_SDL();
  if (!StartDisplay())
    GTEST_SKIP() << "Xvfb is not installed";
  PlayerOptions options;
  options.frames = 30;
  options.size = SizeDip{640, 360};
  options.window = true;
  options.snapshot.clear();
  std::ostringstream out;

  const PlayerReport report = RunPlayer(options, out);

  ASSERT_EQ(report.exitCode, 0) << report.failure << "\n" << out.str();
  EXPECT_GT(report.windowFrames, 0u);
  EXPECT_LE(report.windowFrames, 31u);
  // What the window shows is exactly the picture handed to it.
  ASSERT_EQ(report.windowReadBack.width, report.picture.width);
  ASSERT_EQ(report.windowReadBack.height, report.picture.height);
  EXPECT_EQ(report.windowReadBack.pixels, report.windowShown.pixels);
  // That is the composed window, with a label in each tile's top-left corner and nothing else.
  ASSERT_EQ(report.windowShown.pixels.size(), report.picture.pixels.size());
  std::size_t outsideLabels = 0;
  for (int y = 0; y < report.picture.height; ++y) {
    for (int x = 0; x < report.picture.width; ++x) {
      bool labelled = false;
      for (const HostReport& host : report.hosts)
        labelled = labelled || InLabel(host.rect, x, y);
      if (!labelled && report.windowShown.At(x, y) != report.picture.At(x, y))
        ++outsideLabels;
    }
  }
  EXPECT_EQ(outsideLabels, 0u);
  for (const HostReport& host : report.hosts) {
    SCOPED_TRACE("host " + std::to_string(host.index));
    int ink = 0;
    for (int y = host.rect.y; y < host.rect.y + kLabelHeight; ++y) {
      for (int x = host.rect.x; x < host.rect.x + host.rect.width; ++x)
        ink += report.windowShown.At(x, y) == kLabelInk ? 1 : 0;
    }
    EXPECT_GT(ink, 20) << "no label text";
  }
}

TEST_F(PlayerWindowTest, TheWindowFollowsAResizeWithoutStretching) {
  SKIP_WITHOUT_SDL();
  if (!StartDisplay())
    GTEST_SKIP() << "Xvfb is not installed";
  PlayerOptions options;
  options.frames = 20;
  options.fps = 30;
  options.size = SizeDip{640, 360};
  options.window = true;
  options.snapshot.clear();
  options.resize = SizeDip{320, 300};
  std::ostringstream out;

  const PlayerReport report = RunPlayer(options, out);

  ASSERT_EQ(report.exitCode, 0) << report.failure << "\n" << out.str();
  ASSERT_EQ(report.picture.width, 320);
  ASSERT_EQ(report.picture.height, 300);
  ASSERT_EQ(report.windowReadBack.width, 320) << "the window took the new size";
  ASSERT_EQ(report.windowReadBack.height, 300);
  EXPECT_EQ(report.windowReadBack.pixels, report.windowShown.pixels);
}

TEST_F(PlayerWindowTest, APictureLargerThanTheScreenIsShownScaledDownWhole) {
  SKIP_WITHOUT_SDL();
  if (!StartDisplay())
    GTEST_SKIP() << "Xvfb is not installed";
  PlayerOptions options;
  options.frames = 4;
  options.fps = 30;
  options.hosts = 1;
  options.scale = 2;  // 2560 x 1440 pixels on the 1920 x 1200 display
  options.window = true;
  options.snapshot.clear();
  std::ostringstream out;

  const PlayerReport report = RunPlayer(options, out);

  ASSERT_EQ(report.exitCode, 0) << report.failure << "\n" << out.str();
  ASSERT_EQ(report.picture.width, 2560);
  const Framebuffer& shown = report.windowReadBack;
  ASSERT_GT(shown.width, 0);
  EXPECT_LE(shown.width, 1920);
  EXPECT_LE(shown.height, 1200);
  EXPECT_NEAR(static_cast<double>(shown.width) / shown.height, 16.0 / 9, 0.01) << "stretched";
  // The host's swatch of stream colour shows through the scaling, not a blank window.
  std::size_t lit = 0;
  for (const std::uint32_t pixel : shown.pixels)
    lit += (pixel & 0x00FFFFFFu) != 0 ? 1 : 0;
  EXPECT_GT(lit, shown.pixels.size() / 2);
}

TEST_F(PlayerWindowTest, WithoutAUsableDisplayWindowFailsAtOnceAndReportsNothing) {
  SKIP_WITHOUT_SDL();
  struct NoDisplay {
    const char* driver;  // SDL_VIDEODRIVER, or null for SDL's own choice
    const char* reason;
  };
  const NoDisplay cases[] = {
      {nullptr, "no display to open a window on"},
      {"offscreen", "'offscreen', which shows nothing"},
      {"dummy", "'dummy', which shows nothing"},
  };
  for (const NoDisplay& c : cases) {
    SCOPED_TRACE(c.driver != nullptr ? c.driver : "SDL's choice");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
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
}  // namespace player
