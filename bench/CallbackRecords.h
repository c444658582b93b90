#pragma once

#include <bit>
#include <cstdint>

#include "bridge/WindowsVideoControlDetails.h"
#include "platform/runtime/NativeEntryPoint.h"

namespace orvex::bench {

// Records whose native entry points call a target's methods of the callbacks' signatures, the
// way the renderer library calls a presenter's: for the same platform work without the
// presenter (empty methods) and for the baselines in the same entry points (methods that do only
// the baseline's work). Target has public onRegister, onSignedSurface, onUnsignedSurface and
// onFrame.
template <class Target>
class CallbackRecords {
 public:
  using IWindowsVideoControl = ORVEX::WindowsVideoControl::IWindowsVideoControl;
  using WindowsVideoControlDetails = ORVEX::WindowsVideoControl::WindowsVideoControlDetails;

  explicit CallbackRecords(Target& target)
      : register_(platform::runtime::Delegate<void(
                      IWindowsVideoControl*)>::template Bind<&Target::onRegister>(&target)),
        signedSurface_(
            platform::runtime::Delegate<void(void*, std::int32_t, std::int32_t)>::template Bind<
                &Target::onSignedSurface>(&target)),
        unsignedSurface_(
            platform::runtime::Delegate<void(void*, std::uint32_t, std::uint32_t)>::template Bind<
                &Target::onUnsignedSurface>(&target)),
        frame_(platform::runtime::Delegate<void()>::template Bind<&Target::onFrame>(&target)) {
    using ORVEX::WindowsVideoControl::RegisterRenderParamsChangedFn;
    using ORVEX::WindowsVideoControl::StoreField;
    using ORVEX::WindowsVideoControl::VideoFrameReadyFn;
    using ORVEX::WindowsVideoControl::VideoSurfaceUpdatedFn;
    StoreField(signedRecord_.registerRenderParamsChanged,
               std::bit_cast<RegisterRenderParamsChangedFn>(register_.FunctionPointer()));
    StoreField(signedRecord_.videoSurfaceUpdated,
               std::bit_cast<VideoSurfaceUpdatedFn>(signedSurface_.FunctionPointer()));
    StoreField(signedRecord_.videoFrameReady,
               std::bit_cast<VideoFrameReadyFn>(frame_.FunctionPointer()));
    // The DXVA-HD presenter's surface callback takes its sizes unsigned.
    StoreField(unsignedRecord_.videoSurfaceUpdated,
               std::bit_cast<VideoSurfaceUpdatedFn>(unsignedSurface_.FunctionPointer()));
  }
  CallbackRecords(const CallbackRecords&) = delete;
  CallbackRecords& operator=(const CallbackRecords&) = delete;

  // The Direct3D 9Ex presenter's signatures.
  WindowsVideoControlDetails* Signed() { return &signedRecord_; }
  // The DXVA-HD presenter's surface signature.
  WindowsVideoControlDetails* Unsigned() { return &unsignedRecord_; }

 private:
  platform::runtime::UnmanagedDelegate<void(IWindowsVideoControl*)> register_;
  platform::runtime::UnmanagedDelegate<void(void*, std::int32_t, std::int32_t)> signedSurface_;
  platform::runtime::UnmanagedDelegate<void(void*, std::uint32_t, std::uint32_t)> unsignedSurface_;
  platform::runtime::UnmanagedDelegate<void()> frame_;
  WindowsVideoControlDetails signedRecord_{};
  WindowsVideoControlDetails unsignedRecord_{};
};

// Empty methods of the callbacks' signatures: the entry points' own cost.
struct EmptyCallbacks {
  void onRegister(ORVEX::WindowsVideoControl::IWindowsVideoControl*) {}
  void onSignedSurface(void*, std::int32_t, std::int32_t) {}
  void onUnsignedSurface(void*, std::uint32_t, std::uint32_t) {}
  void onFrame() {}
};

}  // namespace orvex::bench
