#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "bridge/IWindowsVideoControl.h"
#include "bridge/RegistrationRecord.h"
#include "platform/runtime/Delegate.h"
#include "platform/runtime/NativeEntryPoint.h"

namespace ORVEX::UI::WPF {

// A presenter's registration with the renderer library, for the presenter's whole life: its id,
// the delegates behind the record's native entry points, and the record. Made in the presenter's
// constructor, which binds the callbacks to the presenter and fills the record with their entry
// points; registered as the constructor's last step; cleared, detached and deregistered by the
// presenter's clean-up (see RegistrationRecord for who frees the record).
//
// Threads: constructed and registered on the UI thread; the clean-up runs on whichever thread
// disposes or finalises the presenter. The delegates are made once, before the record holds their
// entry points, and never touched again: they live exactly as long as the presenter.
class PresenterRegistration {
 public:
  using IWindowsVideoControl = ORVEX::WindowsVideoControl::IWindowsVideoControl;
  using RegistrationRecord = ORVEX::WindowsVideoControl::RegistrationRecord;
  using RegisterRenderParamsChanged =
      platform::runtime::UnmanagedDelegate<void(IWindowsVideoControl*)>;
  using VideoSurfaceUpdated =
      platform::runtime::UnmanagedDelegate<void(void*, std::int32_t, std::int32_t)>;
  using VideoFrameReady = platform::runtime::UnmanagedDelegate<void()>;

  // No frame-ready callback: its field keeps the value the record was created with.
  static constexpr std::nullptr_t kNoFrameReady = nullptr;

  // UI thread. Binds the callbacks to `owner` and fills the record of type `type` with their
  // entry points; the library learns of it only from Register.
  template <auto OnRegisterRenderParamsChanged, auto OnVideoSurfaceUpdated, auto OnVideoFrameReady,
            class Owner>
  static PresenterRegistration Make(std::uint32_t id, std::int32_t type, Owner* owner) {
    return PresenterRegistration(
        id, type,
        platform::runtime::Delegate<void(
            IWindowsVideoControl*)>::Bind<OnRegisterRenderParamsChanged>(owner),
        platform::runtime::Delegate<void(void*, std::int32_t,
                                         std::int32_t)>::Bind<OnVideoSurfaceUpdated>(owner),
        BindFrameReady<OnVideoFrameReady>(owner));
  }
  PresenterRegistration(const PresenterRegistration&) = delete;
  PresenterRegistration& operator=(const PresenterRegistration&) = delete;

  // Any thread.
  std::uint32_t Id() const noexcept { return _id; }
  RegistrationRecord& Record() noexcept { return _record; }
  const RegistrationRecord& Record() const noexcept { return _record; }

  // UI thread: addDX9ExVideoControl(id, record); the library may call back from here on.
  void Register() { _record.Register(_id); }

  // The presenter's clean-up, on any thread; runs once, whoever calls it first. Clears the
  // record's callbacks and window, then leaves `Finish` (the owner's last steps, which end with
  // DetachAndDeregister) to the last holder of the record.
  template <auto Finish, class Owner>
  void CleanUp(Owner* owner) {
    if (!_record.BeginCleanUp())
      return;
    // The renderer library may rely on a callback pointer reading 0 from here on.
    _record.ClearCallbacksAndWindow();
    // The rest comes after any UI-thread work that holds the record now, and its renderer calls.
    _record.EndCleanUp([](void* o) { (static_cast<Owner*>(o)->*Finish)(); }, owner);
  }
  // The clean-up's last steps: the window to 0 (work that ran meanwhile may have stored one
  // again), the renderer (if any) detached from it, and the removal from the library.
  void DetachAndDeregister(IWindowsVideoControl* renderer);

 private:
  using FrameReadyTarget = platform::runtime::Delegate<void()>;

  PresenterRegistration(
      std::uint32_t id, std::int32_t type,
      platform::runtime::Delegate<void(IWindowsVideoControl*)> registerRenderParams,
      platform::runtime::Delegate<void(void*, std::int32_t, std::int32_t)> surface,
      FrameReadyTarget frameReady);

  template <auto OnVideoFrameReady, class Owner>
  static FrameReadyTarget BindFrameReady(Owner* owner) {
    if constexpr (std::is_same_v<decltype(OnVideoFrameReady), std::nullptr_t>)
      return FrameReadyTarget{};
    else
      return FrameReadyTarget::Bind<OnVideoFrameReady>(owner);
  }
  static std::optional<VideoFrameReady> MakeFrameReady(FrameReadyTarget target);

  const std::uint32_t _id;
  const RegisterRenderParamsChanged _fpRegisterRenderParamsChanged;
  const VideoSurfaceUpdated _fpVideoSurfaceUpdated;
  const std::optional<VideoFrameReady> _fpVideoFrameReady;
  // Last, so that its clean-up state, which a frame without news reads, sits next to the fields
  // that the presenter declares after its registration.
  RegistrationRecord _record;
};

}  // namespace ORVEX::UI::WPF
