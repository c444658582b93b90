/*
 * Builds a presenter's native callbacks, puts their entry points in its record, and undoes the
 * link when the presenter is cleaned up. Construction makes the delegates first and fills the
 * record afterwards, but lists nothing: that takes a separate Register call. DetachAndDeregister
 * is the other end, meant as the last part of what CleanUp runs.
 */
#include "presenters/PresenterRegistration.h"

#include <bit>
#include <cstddef>

#include "platform/runtime/Marshal.h"

namespace ORVEX::UI::WPF {

using ORVEX::WindowsVideoControl::HWND;
using ORVEX::WindowsVideoControl::RegisterRenderParamsChangedFn;
using ORVEX::WindowsVideoControl::VideoFrameReadyFn;
using ORVEX::WindowsVideoControl::VideoSurfaceUpdatedFn;
using platform::runtime::Marshal;

PresenterRegistration::PresenterRegistration(
    std::uint32_t id, std::int32_t type,
    platform::runtime::Delegate<void(IWindowsVideoControl*)> registerRenderParams,
    platform::runtime::Delegate<void(void*, std::int32_t, std::int32_t)> surface,
    FrameReadyTarget frameReady)
    : _id(id),
      _fpRegisterRenderParamsChanged(registerRenderParams),
      _fpVideoSurfaceUpdated(surface),
      _fpVideoFrameReady(MakeFrameReady(frameReady)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  // Asserted inside a member because the field is private and sizeof needs the complete class.
  static_assert(offsetof(PresenterRegistration, _record) + sizeof(RegistrationRecord) ==
                    sizeof(PresenterRegistration),
                "the record is the registration's last field");
#pragma GCC diagnostic pop
  // The entry points come from the member delegates, not from the parameters, because the members
  // live as long as the record that holds the pointers.
  _record.Fill(type,
               std::bit_cast<RegisterRenderParamsChangedFn>(
                   Marshal::GetFunctionPointerForDelegate(_fpRegisterRenderParamsChanged)),
               std::bit_cast<VideoSurfaceUpdatedFn>(
                   Marshal::GetFunctionPointerForDelegate(_fpVideoSurfaceUpdated)),
               _fpVideoFrameReady ? std::bit_cast<VideoFrameReadyFn>(
                                        Marshal::GetFunctionPointerForDelegate(*_fpVideoFrameReady))
                                  : VideoFrameReadyFn{});
}

std::optional<PresenterRegistration::VideoFrameReady> PresenterRegistration::MakeFrameReady(
    FrameReadyTarget target) {
  if (!target)
    return std::nullopt;
  return std::optional<VideoFrameReady>(std::in_place, target);
}

void PresenterRegistration::DetachAndDeregister(IWindowsVideoControl* renderer) {
  // The window is zeroed first because setWindow is given the value read back from the record.
  // Removal comes last, so the record stays listed until setWindow has returned.
  _record.StoreWindow(HWND{});
  if (renderer != nullptr)
    renderer->setWindow(_record.Window());
  _record.Deregister(_id);
}

}  // namespace ORVEX::UI::WPF
