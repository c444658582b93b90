// A test that is killed mid-run, for the test that kills it: it starts a long player run as
// the player tests do, prints the player's process id and waits to be killed.
#include <windows.h>

#include <cstdio>

#include "PlayerProcessWin32.h"

int main() {
  player::testing::PlayerProcess player(
      {"--hosts", "1", "--seconds", "600", "--no-progress", "--no-snapshot"});
  if (!player.Started() || !player.WaitForOutput("running;"))
    return 1;
  std::printf("player %lu\n", static_cast<unsigned long>(player.ProcessId()));
  std::fflush(stdout);
  Sleep(INFINITE);
}
