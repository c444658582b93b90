#include "examples/player/Direct3DLedger.h"

#include "platform/d3d9/standin/Direct3DDevice9Ex.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/dxva2/standin/AdapterProfile.h"

namespace player {

bool Direct3DLedger::Kept() {
  return true;
}

bool Direct3DLedger::UseAdapter(Adapter adapter, std::string&) {
  // Starting from the capable profile, kDX9Only makes just the creation of the DXVA-HD device
  // fail; another adapter value leaves the profile as it is.
  platform::dxva2::AdapterProfile profile = platform::dxva2::AdapterProfile::Capable();
  if (adapter == Adapter::kDX9Only)
    profile.results.dxvahdCreateDevice = E_FAIL;
  platform::dxva2::SetAdapterProfile(profile);
  return true;
}

void Direct3DLedger::StopRecording() {
  platform::d3d9::ObjectLedger::Instance().SetRecording(false);
}

std::size_t Direct3DLedger::LiveCount() {
  return platform::d3d9::ObjectLedger::Instance().LiveCount();
}

std::size_t Direct3DLedger::ViolationCount() {
  return platform::d3d9::ObjectLedger::Instance().ViolationCount();
}

bool Direct3DLedger::RemoveDevices() {
  platform::d3d9::Direct3DDevice9Ex::RemoveAll();
  return true;
}

}  // namespace player
