#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "PlayerProcessWin32.h"
#else
#include "PlayerProcessPosix.h"
#endif

namespace player::testing {

// A way a user stops a running player early, on this platform: a signal on POSIX systems, a
// console's Ctrl-C on Windows.
struct StopWay {
  std::string name;   // for the test's name
  std::string cause;  // as the report names it
};
std::vector<StopWay> StopWays();
inline void PrintTo(const StopWay& way, std::ostream* out) {
  *out << way.name;
}

// Starts the player with `args` so that every way of stopping it can reach it.
std::unique_ptr<PlayerProcess> StartStoppable(const std::vector<std::string>& args);
// Stops it `way`; false, with the reason, when that could not be sent. StopDone() once the
// player has exited undoes what sending needed.
bool Stop(PlayerProcess& player, const StopWay& way, std::string& error);
void StopDone();

}  // namespace player::testing
