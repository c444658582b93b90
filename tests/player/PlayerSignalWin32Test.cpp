#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "JsonValue.h"
#include "PlayerProcessWin32.h"
#include "TempPath.h"
#include "examples/player/PngFile.h"

namespace player {
namespace {

using ::testing::HasSubstr;

TEST(PlayerSignalTest, CtrlCStopsTheRunAndStillReportsAndWritesItsFiles) {
  const std::string snapshot = testing::TempPath("player-ctrl-c.png");
  const std::string json = testing::TempPath("player-ctrl-c.json");
  std::remove(snapshot.c_str());
  std::remove(json.c_str());
  // Long enough that only Ctrl-C can end it in time. The player has a console of its own, as
  // when a user starts it from one (the runner gives this test none).
  testing::PlayerProcess player({"--hosts", "4", "--seconds", "600", "--no-progress", "--snapshot",
                                 snapshot, "--json=" + json},
                                testing::PlayerProcess::Console::kOwn);
  ASSERT_TRUE(player.Started());
  ASSERT_TRUE(player.WaitForOutput("running;")) << player.Output();
  // Past the warm-up, so that the report has measured frames.
  ASSERT_TRUE(player.WaitForOutput("measuring;")) << player.Output();
  // Ctrl-C as the console delivers it, to every process attached to it: the test attaches
  // and lets it pass itself.
  FreeConsole();
  ASSERT_TRUE(AttachConsole(player.ProcessId())) << GetLastError();
  SetConsoleCtrlHandler(nullptr, TRUE);
  const BOOL sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  const DWORD sendError = GetLastError();
  const int code = player.Wait();
  SetConsoleCtrlHandler(nullptr, FALSE);
  FreeConsole();
  ASSERT_TRUE(sent) << sendError;
  EXPECT_EQ(code, 0) << player.Output();

  const std::string out = player.Output();
  EXPECT_THAT(out, HasSubstr("stopped by Ctrl-C after"));
  EXPECT_THAT(out, HasSubstr("frame work ms:"));
  EXPECT_THAT(out, HasSubstr("shut-down: 0 registrations left, 0 renderers running"));
  EXPECT_THAT(out, HasSubstr("snapshot: " + snapshot));
  std::string error;
  EXPECT_TRUE(PngFile::Read(snapshot, error)) << error;
  std::ifstream file(json);
  std::stringstream text;
  text << file.rdbuf();
  const auto parsed = testing::JsonValue::Parse(text.str(), error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_TRUE((*parsed)["interrupted"].boolean);
  EXPECT_TRUE((*parsed)["shutdownClean"].boolean);
}

}  // namespace
}  // namespace player
