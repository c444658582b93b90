#include <windows.h>

#include "PlayerStop.h"

namespace player::testing {

std::vector<StopWay> StopWays() {
  return {{"CtrlC", "Ctrl-C"}, {"CtrlBreak", "Ctrl-Break"}};
}

std::unique_ptr<PlayerProcess> StartStoppable(const std::vector<std::string>& args) {
  // A console of its own, as when a user starts it from one (the runner gives this test none).
  return std::make_unique<PlayerProcess>(args, PlayerProcess::Console::kOwn);
}

bool Stop(PlayerProcess& player, const StopWay& way, std::string& error) {
  // As the console delivers it, to every process attached to it: this test attaches and lets
  // the event pass itself for the rest of its life.
  FreeConsole();
  if (!AttachConsole(player.ProcessId())) {
    error = "AttachConsole failed: " + std::to_string(GetLastError());
    return false;
  }
  SetConsoleCtrlHandler(nullptr, TRUE);
  const DWORD event = way.name == "CtrlBreak" ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
  if (!GenerateConsoleCtrlEvent(event, 0)) {
    error = "GenerateConsoleCtrlEvent failed: " + std::to_string(GetLastError());
    return false;
  }
  return true;
}

}  // namespace player::testing
