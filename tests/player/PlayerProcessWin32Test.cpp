#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "PlayerProcessWin32.h"

namespace player {
namespace {

// A test that ran the player and is killed (a CTest timeout) must not leave the player running:
// a run of ten minutes would outlive it, holding the Wine server and its display.
TEST(PlayerProcessTest, AKilledTestTakesThePlayerItStartedWithIt) {
  testing::PlayerProcess test({}, testing::PlayerProcess::Console::kShared,
                              ORVEX_PLAYER_PROCESS_PROBE);
  ASSERT_TRUE(test.Started());
  ASSERT_TRUE(test.WaitForOutput("\n")) << test.Output();
  const std::string line = test.Output();
  ASSERT_EQ(line.rfind("player ", 0), 0u) << line;
  const DWORD playerId = std::strtoul(line.c_str() + 7, nullptr, 10);
  HANDLE player = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, playerId);
  ASSERT_NE(player, nullptr) << "the player is not running: " << GetLastError();
  ASSERT_EQ(WaitForSingleObject(player, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "ended early";

  test.Kill();

  const bool ended = WaitForSingleObject(player, 20000) == WAIT_OBJECT_0;
  if (!ended)
    TerminateProcess(player, 1);
  CloseHandle(player);
  EXPECT_TRUE(ended) << "the player outlived the killed test";
}

}  // namespace
}  // namespace player
