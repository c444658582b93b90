// The live window, on each window back-end: what the window shows is read back from it and
// compared with the composed picture.
#include "PlayerWindowTest.h"

#include <gmock/gmock.h>

#include <sstream>

#include "ScratchDirectory.h"
#include "examples/player/Player.h"
#include "examples/player/PngFile.h"
#include "examples/player/TileLabel.h"

namespace player::testing {

namespace {

constexpr std::uint32_t kLabelInk = 0xFFFFFFFFu;

PlayerOptions WindowOptions(int frames, double fps) {
  PlayerOptions options;
  options.frames = frames;
  options.fps = fps;
  options.size = SizeDip{640, 360};
  options.window = true;
  options.snapshot.clear();
  return options;
}

}  // namespace

void PlayerWindowTest::SetUp() {
  const std::string skip = GetParam()->Prepare();
  if (!skip.empty())
    GTEST_SKIP() << skip;
}

void PlayerWindowTest::TearDown() {
  GetParam()->Release();
}

TEST_P(PlayerWindowTest, TheWindowShowsTheComposedPictureWithATileLabelPerHost) {
  const PlayerOptions options = WindowOptions(30, 60);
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
  ASSERT_EQ(report.hosts.size(), 4u);
  std::vector<PixelRect> labels;
  for (const HostReport& host : report.hosts) {
    // As wide as a label gets: a rate of three digits.
    const std::string widest = TileLabel::Text(host.index, host.presenter, 100.0);
    labels.push_back(TileLabel::Box(host.rect, widest));
  }
  std::size_t outsideLabels = 0;
  for (int y = 0; y < report.picture.height; ++y) {
    for (int x = 0; x < report.picture.width; ++x) {
      bool labelled = false;
      for (const PixelRect& l : labels)
        labelled = labelled || (x >= l.x && x < l.x + l.width && y >= l.y && y < l.y + l.height);
      if (!labelled && report.windowShown.At(x, y) != report.picture.At(x, y))
        ++outsideLabels;
    }
  }
  EXPECT_EQ(outsideLabels, 0u);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE("host " + std::to_string(i + 1));
    const PixelRect& label = labels[i];
    // Legible: drawn large in a tile of this size, as tall as a screen font's capitals.
    EXPECT_GE(label.height, 20);
    int ink = 0;
    for (int y = label.y; y < label.y + label.height; ++y) {
      for (int x = label.x; x < label.x + label.width; ++x)
        ink += report.windowShown.At(x, y) == kLabelInk ? 1 : 0;
    }
    EXPECT_GT(ink, 200) << "no label text";
  }
}

TEST_P(PlayerWindowTest, TheWindowFollowsAResizeWithoutStretching) {
  PlayerOptions options = WindowOptions(20, 30);
  options.resize = SizeDip{320, 300};
  std::ostringstream out;

  const PlayerReport report = RunPlayer(options, out);

  ASSERT_EQ(report.exitCode, 0) << report.failure << "\n" << out.str();
  EXPECT_THAT(out.str(), ::testing::HasSubstr("640x360 units (320x300 from halfway)"));
  ASSERT_EQ(report.picture.width, 320);
  ASSERT_EQ(report.picture.height, 300);
  ASSERT_EQ(report.windowReadBack.width, 320) << "the window took the new size";
  ASSERT_EQ(report.windowReadBack.height, 300);
  EXPECT_EQ(report.windowReadBack.pixels, report.windowShown.pixels);
}

TEST_P(PlayerWindowTest, APictureLargerThanTheScreenIsShownScaledDownWhole) {
  PlayerOptions options = WindowOptions(4, 30);
  options.hosts = 1;
  options.size = SizeDip{1280, 720};
  options.scale = 2;  // 2560 x 1440 pixels, larger than the display
  std::ostringstream out;
  // Evidence of a failure: what the window was given and what was read back from the screen.
  const testing::ScratchDirectory files;

  const PlayerReport report = RunPlayer(options, out);

  ASSERT_EQ(report.exitCode, 0) << report.failure << "\n" << out.str();
  ASSERT_EQ(report.picture.width, 2560);
  const Framebuffer& shown = report.windowReadBack;
  ASSERT_GT(shown.width, 0) << "nothing was read back from the window\n" << out.str();
  EXPECT_LE(shown.width, GetParam()->ScreenWidth());
  EXPECT_LE(shown.height, GetParam()->ScreenHeight());
  EXPECT_NEAR(static_cast<double>(shown.width) / shown.height, 16.0 / 9, 0.01) << "stretched";
  // The host's swatch of stream colour shows through the scaling, not a blank window.
  std::size_t lit = 0;
  for (const std::uint32_t pixel : shown.pixels)
    lit += (pixel & 0x00FFFFFFu) != 0 ? 1 : 0;
  EXPECT_GT(lit, shown.pixels.size() / 2) << out.str();
  if (HasFailure()) {
    std::string error;
    EXPECT_TRUE(PngFile::Write(files.Path("window-shown.png"), report.windowShown, error)) << error;
    EXPECT_TRUE(PngFile::Write(files.Path("window-read-back.png"), shown, error)) << error;
  }
}

std::string BackEndName(const ::testing::TestParamInfo<WindowBackEnd*>& info) {
  return info.param->Name();
}

}  // namespace player::testing
