// The real Direct3D: the adapter is the machine's, and no ledger exists.
#include "examples/player/Direct3DLedger.h"

namespace player {

bool Direct3DLedger::Kept() {
  return false;
}

bool Direct3DLedger::UseAdapter(Adapter adapter, std::string& error) {
  if (adapter == Adapter::kDXVAHD)
    return true;  // the default: whatever the machine has is probed
  error = std::string("--adapter ") + AdapterName(adapter) +
          ": this build probes the machine's own Direct3D, which cannot be scripted";
  return false;
}

void Direct3DLedger::StopRecording() {}

std::size_t Direct3DLedger::LiveCount() {
  return 0;
}

std::size_t Direct3DLedger::ViolationCount() {
  return 0;
}

bool Direct3DLedger::RemoveDevices() {
  return false;  // the platform's devices go only when the platform says so
}

}  // namespace player
