#pragma once

#include <atomic>
#include <cstdint>

#include "platform/wpf/Panel.h"

namespace ORVEX::UI::WPF {

struct DX9VideoControlTestAccess;

// The library's public control: placed wherever video is to appear. The first time it is
// loaded it settles the process-wide video path, unless that is fixed already, and creates the
// presenter of that path as its only child.
class DX9VideoControl : public platform::wpf::Canvas {
 public:
  // The values of the video mode.
  static constexpr std::int32_t kAutoMode = 0;    // probe the hardware on the first load
  static constexpr std::int32_t kDX9Mode = 1;     // Direct3D 9Ex surfaces shown as they are
  static constexpr std::int32_t kDXVAHDMode = 2;  // DXVA-HD video processing

  // UI thread.
  DX9VideoControl();

  // Any thread, at any time. Stores `mode` as it is, whatever its value; hosts loaded
  // afterwards without a presenter act on it.
  static void SetMode(int mode);

 private:
  friend struct DX9VideoControlTestAccess;

  // UI thread, from the Loaded handler while sMode is kAutoMode. Probes Direct3D 9Ex and
  // DXVA-HD on the host's window and settles sMode to kDX9Mode or kDXVAHDMode; leaves it at
  // kAutoMode without a window or a Direct3D 9Ex device. Creates nothing that outlives it.
  void detectVideoMode();

  // The video mode of the process, shared by every host on any thread: one whole 32-bit value
  // under no lock, so atomic; the last write wins.
  static std::atomic<std::int32_t> sMode;
};

}  // namespace ORVEX::UI::WPF
