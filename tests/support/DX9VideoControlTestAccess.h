#pragma once

#include <cstdint>

#include "orvex/DX9VideoControl.h"
#include "presenters/DX9ExVideoControl.h"
#include "presenters/DXVAVideoControl.h"

namespace ORVEX::UI::WPF {

// Lets tests run the probe on a host, read the process-wide mode and look at the presenter.
struct DX9VideoControlTestAccess {
  static void DetectVideoMode(DX9VideoControl& host) {
    ORVEX_ASSERT_ON_THREAD(host._uiThread);
    host.detectVideoMode();
  }
  static std::int32_t Mode() { return DX9VideoControl::sMode.load(); }
  static DX9ExVideoControl* DX9ExPresenter(const DX9VideoControl& host) {
    ORVEX_ASSERT_ON_THREAD(host._uiThread);
    return host._dx9exVideoControl.get();
  }
  static DXVAVideoControl* DXVAPresenter(const DX9VideoControl& host) {
    ORVEX_ASSERT_ON_THREAD(host._uiThread);
    return host._dxvaVideoControl.get();
  }
};

}  // namespace ORVEX::UI::WPF
