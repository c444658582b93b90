#pragma once

// The library's public surface, the control an application places. The application also includes
// the platform headers of the tree it places the control in (platform/wpf/, platform/runtime/)
// and its renderer library's own headers.

#include <atomic>
#include <cstdint>

#include "base/ThreadChecker.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/Events.h"
#include "platform/wpf/Panel.h"

namespace ORVEX::UI::WPF {

class DX9ExVideoControl;
class DXVAVideoControl;
struct DX9VideoControlTestAccess;

// Placed wherever video is to appear. The first time it is loaded it settles the process-wide
// video path, unless that is fixed already, and creates the presenter of that path as its only
// child; the presenter registers with the renderer library under the id that Handle() returns.
//
// Use:
//   DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode);       // optional, before the first load
//   auto video = platform::runtime::New<DX9VideoControl>();    // on the UI thread
//   canvas->Children().Add(video);                             // inside a Window
//   ... once loaded: video->Handle() is this display's id with the renderer library.
class DX9VideoControl : public platform::wpf::Canvas {
 public:
  // The values of the video mode.
  static constexpr std::int32_t kAutoMode = 0;    // probe the hardware on the first load
  static constexpr std::int32_t kDX9Mode = 1;     // Direct3D 9Ex surfaces shown as they are
  static constexpr std::int32_t kDXVAHDMode = 2;  // DXVA-HD video processing

  // UI thread. Attaches the Loaded and SizeChanged handlers and nothing else.
  DX9VideoControl();

  // Any thread, at any time, under no lock. Stores `mode` as it is, whatever its value; hosts
  // loaded afterwards without a presenter act on it.
  static void SetMode(int mode);

  // Any thread, at any time, under no lock. The process's video mode as it stands: kAutoMode
  // until a probe settles it or SetMode fixes it, then the path that hosts loaded from now on
  // take (or the value given to SetMode, whatever it was). Reads the mode and changes nothing.
  static std::int32_t Mode();

  // The id of this host's presenter with the renderer library, zero-extended; -1 while there is
  // no presenter. Reads the two presenter fields and nothing else; it checks no thread.
  std::intptr_t Handle() const ORVEX_NO_THREAD_SAFETY_ANALYSIS;

  // Changes nothing: the presenter stays a child and stays registered (its registration ends
  // with its own clean-up).
  void Dispose();

 protected:
  ~DX9VideoControl() override;

 private:
  friend struct DX9VideoControlTestAccess;

  // UI thread, on every Loaded: creates the presenter on the first load that finds a mode.
  void onLoaded(platform::runtime::Object* sender, const platform::wpf::RoutedEventArgs& e);
  // UI thread: sizes the Direct3D 9Ex presenter to the host.
  void onSizeChanged(platform::runtime::Object* sender,
                     const platform::wpf::SizeChangedEventArgs& e);

  // UI thread, from the Loaded handler while sMode is kAutoMode. Probes Direct3D 9Ex and
  // DXVA-HD on the host's window and settles sMode to kDX9Mode or kDXVAHDMode; leaves it at
  // kAutoMode without a window or a Direct3D 9Ex device. Creates nothing that outlives it.
  void detectVideoMode() ORVEX_REQUIRES(_uiThread);

  // --- UI thread only: the thread that made the host.
  orvex::base::ThreadChecker _uiThread;
  // Attached by the constructor; never detached.
  const platform::wpf::RoutedEventHandler _loadedEventHandler;
  const platform::wpf::SizeChangedEventHandler _sizeChangedEventHandler;
  // At most one is ever set, only after the presenter's constructor returned, and never cleared
  // or replaced: the host keeps its presenter for its whole life.
  platform::runtime::Ref<DX9ExVideoControl> _dx9exVideoControl ORVEX_GUARDED_BY(_uiThread);
  platform::runtime::Ref<DXVAVideoControl> _dxvaVideoControl ORVEX_GUARDED_BY(_uiThread);

  // --- Any thread.
  // The video mode of the process, shared by every host on any thread: one whole 32-bit value
  // under no lock, so atomic; the last write wins.
  static std::atomic<std::int32_t> sMode;
};

}  // namespace ORVEX::UI::WPF
