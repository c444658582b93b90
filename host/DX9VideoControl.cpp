#include "orvex/DX9VideoControl.h"

#include "host/DX9VideoControlTestAccess.h"

namespace ORVEX::UI::WPF {

std::atomic<std::int32_t> DX9VideoControl::sMode{DX9VideoControl::kAutoMode};

// Attaching the Loaded and SizeChanged handlers belongs here; they arrive with the presenter
// creation that they drive.
DX9VideoControl::DX9VideoControl() = default;

void DX9VideoControl::SetMode(int mode) {
  sMode.store(mode);
}

void DX9VideoControlTestAccess::DetectVideoMode(DX9VideoControl& host) {
  host.detectVideoMode();
}

std::int32_t DX9VideoControlTestAccess::Mode() {
  return DX9VideoControl::sMode.load();
}

}  // namespace ORVEX::UI::WPF
