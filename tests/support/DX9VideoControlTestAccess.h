#pragma once

#include <cstdint>

#include "orvex/DX9VideoControl.h"

namespace ORVEX::UI::WPF {

// Lets tests run the probe on a host and read the process-wide mode. Never used by the
// library itself.
struct DX9VideoControlTestAccess {
  static void DetectVideoMode(DX9VideoControl& host);
  static std::int32_t Mode();
};

}  // namespace ORVEX::UI::WPF
