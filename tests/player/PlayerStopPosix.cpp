/*
 * Stops the player with a real signal picked by the way's name, so starting it needs no
 * preparation and stopping it leaves nothing to undo.
 */
#include <signal.h>

#include "PlayerStop.h"

namespace player::testing {

namespace {
int SignalOf(const StopWay& way) {
  // A name that matches neither gives SIGINT.
  return way.name == "SIGTERM" ? SIGTERM : way.name == "SIGHUP" ? SIGHUP : SIGINT;
}
}  // namespace

std::vector<StopWay> StopWays() {
  return {{"SIGINT", "Ctrl-C"}, {"SIGTERM", "SIGTERM"}, {"SIGHUP", "SIGHUP"}};
}

std::unique_ptr<PlayerProcess> StartStoppable(const std::vector<std::string>& args) {
  return std::make_unique<PlayerProcess>(args);
}

bool Stop(PlayerProcess& player, const StopWay& way, std::string&) {
  player.Signal(SignalOf(way));
  return true;
}

void StopDone() {}

}  // namespace player::testing
