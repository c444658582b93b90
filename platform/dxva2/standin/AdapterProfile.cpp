/*
 * Keeps one process-wide adapter profile behind a mutex. Setting replaces it whole and reading
 * returns a copy, so a reader works on a consistent profile without holding the lock, and a later
 * change does not reach a copy already taken.
 */
#include "platform/dxva2/standin/AdapterProfile.h"

#include <mutex>
#include <utility>

namespace platform::dxva2 {

namespace {

constexpr D3DFORMAT kNV12 = static_cast<D3DFORMAT>(0x3231564Eu);  // 'N','V','1','2'
constexpr GUID kCapableProcessor = {
    0x6f2c1a50u, 0x3b1e, 0x4c8e, {0x9a, 0x41, 0x0d, 0x5e, 0x72, 0x13, 0xa8, 0x6b}};

struct ProfileState {
  std::mutex mutex;
  AdapterProfile profile = AdapterProfile::Capable();  // guarded by mutex
};

ProfileState& State() {
  // Never destroyed: stand-in calls may come during static destruction.
  static ProfileState* state = new ProfileState;
  return *state;
}

}  // namespace

AdapterProfile AdapterProfile::Capable() {
  AdapterProfile profile;
  profile.caps.DeviceType = DXVAHD_DEVICE_TYPE_HARDWARE;
  profile.caps.MaxInputStreams = 1;
  profile.caps.MaxStreamStates = 1;
  profile.outputFormats = {D3DFMT_X8R8G8B8};
  profile.inputFormats = {kNV12};
  profile.processors = {kCapableProcessor};
  profile.creatableProcessors = {kCapableProcessor};
  // Must follow the list assignments, since it reads their sizes: here each of the three counts
  // becomes 1.
  profile.MatchCountsToLists();
  return profile;
}

void AdapterProfile::MatchCountsToLists() {
  caps.OutputFormatCount = static_cast<UINT>(outputFormats.size());
  caps.InputFormatCount = static_cast<UINT>(inputFormats.size());
  caps.VideoProcessorCount = static_cast<UINT>(processors.size());
}

void SetAdapterProfile(AdapterProfile profile) {
  std::lock_guard lock(State().mutex);
  State().profile = std::move(profile);
}

AdapterProfile CurrentAdapterProfile() {
  // The copy for the caller is made before the lock is released, so no writer can change the
  // vectors during it.
  std::lock_guard lock(State().mutex);
  return State().profile;
}

void ResetAdapterProfile() {
  SetAdapterProfile(AdapterProfile::Capable());
}

}  // namespace platform::dxva2
