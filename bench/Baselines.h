#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "bridge/IWindowsVideoControl.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/Events.h"

// What each goal's path is compared with: the atomics and the lock that the presenters' hot paths
// cannot do without, done in the same entry point as the path (a callback of the same signature
// behind a native entry point, a handler on the frame clock), so that the comparison holds the
// same call around the work. Paired in one loop with the entry point's own cost (an empty method),
// the difference is the baseline's work itself.
namespace orvex::bench {

// External linkage, and read by nobody the compiler can see: it must keep every load and store
// that a baseline makes.
extern std::atomic<bool> gBaselineFlagA;
extern std::atomic<bool> gBaselineFlagB;
extern std::atomic<bool> gBaselineFlagC;
extern std::atomic<std::int32_t> gBaselineWidth;
extern std::atomic<std::int32_t> gBaselineHeight;
extern std::atomic<std::intptr_t> gBaselineSurface;

// The callbacks' baselines, for CallbackRecords. Defined out of line in Baselines.cpp, as a
// presenter's callbacks are in its own source.
class BaselineCallbacks {
 public:
  // The DXVA-HD renderer callback's: an uncontended lock/unlock pair of the mutex a runtime's
  // monitor would be built on.
  void onRegister(ORVEX::WindowsVideoControl::IWindowsVideoControl*);
  // The Direct3D 9Ex surface callback's stores: width, height, surface, flag.
  void onSignedSurface(void* surface, std::int32_t width, std::int32_t height);
  // The DXVA-HD surface callback's: the same lock/unlock pair.
  void onUnsignedSurface(void*, std::uint32_t, std::uint32_t);
  // The Direct3D 9Ex frame callback's one store.
  void onFrame();

 private:
  std::recursive_timed_mutex mutex_;
};

// The frame without news's baseline on the frame clock: the clean-up flag and the two news flags,
// three sequentially consistent loads.
class BaselineFrameLoads : public platform::runtime::Object {
 public:
  void onRendering(platform::runtime::Object*, const platform::wpf::EventArgs&);
};

// A handler on the frame clock that does nothing: the frame clock's own cost of one handler.
class EmptyFrameHandler : public platform::runtime::Object {
 public:
  void onRendering(platform::runtime::Object*, const platform::wpf::EventArgs&) {}
};

}  // namespace orvex::bench
