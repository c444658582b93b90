#pragma once

#include <cstddef>
#include <string>

#include "examples/player/PlayerOptions.h"

namespace player {

// What the player asks of the platform's Direct3D beyond what an application may: our own
// Direct3D lets the adapter be scripted and keeps a ledger of every object it makes; the real
// one (the Windows build) does neither. UI thread.
class Direct3DLedger {
 public:
  // Whether there is a ledger to count surfaces with.
  static bool Kept();
  // Makes the hardware probe find `adapter`; false, with the reason, where it cannot be chosen.
  static bool UseAdapter(Adapter adapter, std::string& error);
  // Counts stay exact without recording every reference change of a long run.
  static void StopRecording();
  // Objects made and not yet freed, and misuses seen; 0 where no ledger is kept.
  static std::size_t LiveCount();
  static std::size_t ViolationCount();
  // Removes every Direct3D device, as a driver reset does; false where it cannot be done.
  static bool RemoveDevices();
};

}  // namespace player
