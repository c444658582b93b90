// The live window's Win32 back-end, on a display of its own (a private Xvfb under Wine): the
// window's tests with it, and closing the window as a user does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>

#include "PlayerProcessWin32.h"
#include "PlayerWindowTest.h"
#include "examples/player/Player.h"

namespace player {
namespace {

using testing::BackEndName;
using testing::PlayerWindowTest;

using ::testing::HasSubstr;

// Win32 and Direct3D 9Ex, on the display the test runs on (a private Xvfb under Wine).
class Win32BackEnd final : public testing::WindowBackEnd {
 public:
  const char* Name() const override { return "Win32"; }
  std::string Prepare() override { return {}; }
  int ScreenWidth() const override { return GetSystemMetrics(SM_CXSCREEN); }
  int ScreenHeight() const override { return GetSystemMetrics(SM_CYSCREEN); }
};

Win32BackEnd win32;
INSTANTIATE_TEST_SUITE_P(Win32, PlayerWindowTest, ::testing::Values(&win32), BackEndName);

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

TEST(PlayerWindowWin32Test, ClosingTheWindowEndsTheRunCleanlyWithTheReport) {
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
