#include <windows.h>

#include "PlayerStop.h"

namespace player::testing {

std::vector<StopWay> StopWays() {
  // Ctrl-Break cannot be sent this way under Wine (GenerateConsoleCtrlEvent refuses it).
  return {{"CtrlC", "Ctrl-C"}};
}

std::unique_ptr<PlayerProcess> StartStoppable(const std::vector<std::string>& args) {
  // A console of its own, as when a user starts it from one (the runner gives this test none).
  return std::make_unique<PlayerProcess>(args, PlayerProcess::Console::kOwn);
}

bool Stop(PlayerProcess& player, const StopWay& way, std::string& error) {
  // As the console delivers it, to every process attached to it: this test attaches for the
  // sending only, and lets the event pass itself until StopDone(). It leaves at once: the
  // console lives while anything is attached, and so does its console host, which holds the
  // player's output pipe (it inherits the player's handles): attached, this test would keep
  // the output open past the player's exit.
  FreeConsole();
  if (!AttachConsole(player.ProcessId())) {
    error = "AttachConsole failed: " + std::to_string(GetLastError());
    return false;
  }
  SetConsoleCtrlHandler(nullptr, TRUE);
  (void)way;
  const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  if (!sent)
    error = "GenerateConsoleCtrlEvent failed: " + std::to_string(GetLastError());
  FreeConsole();
  return sent;
}

void StopDone() {
  SetConsoleCtrlHandler(nullptr, FALSE);
}

}  // namespace player::testing
