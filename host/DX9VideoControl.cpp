#include "orvex/DX9VideoControl.h"

#include "platform/runtime/GC.h"
#include "presenters/DX9ExVideoControl.h"
#include "presenters/DXVAVideoControl.h"

namespace ORVEX::UI::WPF {

using platform::runtime::New;
using platform::runtime::Object;

std::atomic<std::int32_t> DX9VideoControl::sMode{DX9VideoControl::kAutoMode};

DX9VideoControl::DX9VideoControl()
    : _loadedEventHandler(
          platform::wpf::RoutedEventHandler::Bind<&DX9VideoControl::onLoaded>(this)),
      _sizeChangedEventHandler(
          platform::wpf::SizeChangedEventHandler::Bind<&DX9VideoControl::onSizeChanged>(this)) {
  ORVEX_ASSERT_ON_THREAD(_uiThread);
  Loaded.Add(_loadedEventHandler);
  SizeChanged.Add(_sizeChangedEventHandler);
}

// The host's clean-up does nothing, so it declares no finaliser: the collector can reclaim a
// dropped host at once and find its presenter unreachable in the same collection.
DX9VideoControl::~DX9VideoControl() = default;

void DX9VideoControl::SetMode(int mode) {
  sMode.store(mode);
}

std::int32_t DX9VideoControl::Mode() {
  return sMode.load();
}

void DX9VideoControl::onLoaded(Object*, const platform::wpf::RoutedEventArgs&) {
  ORVEX_ASSERT_ON_THREAD(_uiThread);
  if (_dx9exVideoControl || _dxvaVideoControl)
    return;
  if (sMode.load() == kAutoMode)
    detectVideoMode();

  // Read afresh: the probe, or a SetMode on another thread, may have changed it.
  const std::int32_t mode = sMode.load();
  if (mode == kDX9Mode) {
    auto presenter = New<DX9ExVideoControl>();  // registered before it returns
    _dx9exVideoControl = presenter;
    Children().Add(presenter);
  } else if (mode == kDXVAHDMode) {
    auto presenter = New<DXVAVideoControl>();
    _dxvaVideoControl = presenter;
    Children().Add(presenter);
  }
}

void DX9VideoControl::onSizeChanged(Object*, const platform::wpf::SizeChangedEventArgs&) {
  ORVEX_ASSERT_ON_THREAD(_uiThread);
  if (_dx9exVideoControl)
    _dx9exVideoControl->updateSize();
}

std::intptr_t DX9VideoControl::Handle() const {
  if (_dx9exVideoControl)
    return _dx9exVideoControl->Handle();
  if (_dxvaVideoControl)
    return _dxvaVideoControl->Handle();
  return -1;
}

void DX9VideoControl::Dispose() {
  platform::runtime::GC::SuppressFinalize(this);
}

}  // namespace ORVEX::UI::WPF
