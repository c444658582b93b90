// The live window on Windows, on a display of its own (a private Xvfb under Wine): what the
// window shows is read back from its swap chain and compared with the composed picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>

#include "PlayerProcessWin32.h"
#include "examples/player/Player.h"

namespace player {
namespace {

using ::testing::HasSubstr;

constexpr std::uint32_t kLabelInk = 0xFFFFFFFFu;
constexpr int kLabelHeight = 11;  // the font's 7 rows and 2 pixels around them

bool InLabel(const PixelRect& host, int x, int y) {
  return x >= host.x && x < host.x + host.width && y >= host.y && y < host.y + kLabelHeight;
}

PlayerOptions WindowOptions(int frames) {
  PlayerOptions options;
  options.frames = frames;
  options.fps = 30;
  options.size = SizeDip{640, 360};
  options.window = true;
  options.snapshot.clear();
  return options;
}

TEST(PlayerWindowTest, TheWindowShowsTheComposedPictureWithATileLabelPerHost) {
  PlayerOptions options = WindowOptions(30);
  options.fps = 60;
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
  ASSERT_EQ(report.hosts.size(), 4u);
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

TEST(PlayerWindowTest, TheWindowFollowsAResizeWithoutStretching) {
  PlayerOptions options = WindowOptions(20);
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

TEST(PlayerWindowTest, APictureLargerThanTheScreenIsShownScaledDownWhole) {
  PlayerOptions options = WindowOptions(4);
  options.hosts = 1;
  options.size = SizeDip{1280, 720};
  options.scale = 2;  // 2560 x 1440 pixels, larger than the display
  std::ostringstream out;

  const PlayerReport report = RunPlayer(options, out);

  ASSERT_EQ(report.exitCode, 0) << report.failure << "\n" << out.str();
  ASSERT_EQ(report.picture.width, 2560);
  const Framebuffer& shown = report.windowReadBack;
  ASSERT_GT(shown.width, 0);
  EXPECT_LE(shown.width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_LE(shown.height, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_NEAR(static_cast<double>(shown.width) / shown.height, 16.0 / 9, 0.01) << "stretched";
  // The host's swatch of stream colour shows through the scaling, not a blank window.
  std::size_t lit = 0;
  for (const std::uint32_t pixel : shown.pixels)
    lit += (pixel & 0x00FFFFFFu) != 0 ? 1 : 0;
  EXPECT_GT(lit, shown.pixels.size() / 2);
}

struct WindowSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindPlayerWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (owner == search->processId && std::wstring(className) == L"orvex-player") {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

TEST(PlayerWindowTest, ClosingTheWindowEndsTheRunCleanlyWithTheReport) {
  // Long enough that only closing the window can end it in time.
  testing::PlayerProcess player(
      {"--window", "--hosts", "2", "--seconds", "600", "--no-progress", "--no-snapshot"});
  ASSERT_TRUE(player.Started());
  // The window is open before the run starts.
  ASSERT_TRUE(player.WaitForOutput("measuring;")) << player.Output();
  WindowSearch search{player.ProcessId(), nullptr};
  EnumWindows(&FindPlayerWindow, reinterpret_cast<LPARAM>(&search));
  ASSERT_NE(search.found, nullptr) << "no window of the player's";
  // What the window's close button sends.
  ASSERT_TRUE(PostMessageW(search.found, WM_SYSCOMMAND, SC_CLOSE, 0));

  EXPECT_EQ(player.Wait(), 0) << player.Output();
  const std::string out = player.Output();
  EXPECT_THAT(out, HasSubstr("frame work ms:"));
  EXPECT_THAT(out, HasSubstr("shut-down: 0 registrations left, 0 renderers running"));
  EXPECT_THAT(out, HasSubstr("pictures shown"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("Ctrl-C after")));
}

}  // namespace
}  // namespace player
