#include "presenters/DX9ExVideoControl.h"

#include <bit>
#include <cstdio>

#include "base/TestSeam.h"
#include "bridge/DiagnosticLine.h"
#include "bridge/PresenterId.h"
#include "bridge/WindowHandle.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/Marshal.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/PresentationSource.h"
#include "platform/wpf/SystemParameters.h"
#include "platform/wpf/Window.h"

namespace ORVEX::UI::WPF {

using ORVEX::WindowsVideoControl::As32BitHandle;
using ORVEX::WindowsVideoControl::kDX9ExControlType;
using ORVEX::WindowsVideoControl::LogComposed;
using ORVEX::WindowsVideoControl::LogDirect;
using ORVEX::WindowsVideoControl::LogWithMessage;
using ORVEX::WindowsVideoControl::RegisterRenderParamsChangedFn;
using ORVEX::WindowsVideoControl::RegistrationRecord;
using ORVEX::WindowsVideoControl::VideoFrameReadyFn;
using ORVEX::WindowsVideoControl::VideoSurfaceUpdatedFn;
using platform::runtime::GC;
using platform::runtime::Marshal;
using platform::runtime::MonitorLock;
using platform::wpf::CompositionTarget;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;
using platform::wpf::DispatcherPriority;
using platform::wpf::EventHandler;
using platform::wpf::Int32Rect;
using platform::wpf::RoutedEventHandler;

namespace {

constexpr std::int32_t kLevelInfo = 2048;
constexpr std::int32_t kLevelError = 4;
constexpr std::int32_t kLevelRenderError = 2;

// The window handle as the signed 32-bit number that the log line shows.
std::int32_t WindowNumber(ORVEX::WindowsVideoControl::HWND window) {
  return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(window));
}

// A size the image can take as its Width and Height.
bool IsValidSize(std::int32_t width, std::int32_t height) {
  return width >= 0 && height >= 0;
}

// Unlocks the image on every way out of the draw path, once.
class ImageLock {
 public:
  explicit ImageLock(D3DImage& image) : image_(image) { image_.Lock(); }
  ~ImageLock() { image_.Unlock(); }
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

 private:
  D3DImage& image_;
};

}  // namespace

std::atomic<std::uint32_t> DX9ExVideoControl::sNextId{1};

DX9ExVideoControl::DX9ExVideoControl()
    : DX9ExVideoControl(ORVEX::WindowsVideoControl::TakePresenterId(sNextId)) {}

// The base Viewbox is built between taking the id (the argument) and this body.
DX9ExVideoControl::DX9ExVideoControl(std::uint32_t id)
    : _id(id), _image(platform::runtime::New<platform::wpf::Image>()) {
  _unloadedEventHandler = RoutedEventHandler::Bind<&DX9ExVideoControl::onUnloaded>(this);
  _renderingEventHandler = EventHandler::Bind<&DX9ExVideoControl::onRendering>(this);
  Unloaded.Add(_unloadedEventHandler);
  CompositionTarget::Rendering.Add(_renderingEventHandler);

  SetChild(_image);

  using platform::runtime::Delegate;
  _fpRegisterRenderParamsChanged.emplace(Delegate<void(IWindowsVideoControl*)>::Bind<
                                         &DX9ExVideoControl::onRegisterRenderParamsChanged>(this));
  _fpVideoSurfaceUpdated.emplace(
      Delegate<void(void*, std::int32_t,
                    std::int32_t)>::Bind<&DX9ExVideoControl::onVideoSurfaceUpdated>(this));
  _fpVideoFrameReady.emplace(Delegate<void()>::Bind<&DX9ExVideoControl::onVideoFrameReady>(this));

  _holder.Fill(kDX9ExControlType,
               std::bit_cast<RegisterRenderParamsChangedFn>(
                   Marshal::GetFunctionPointerForDelegate(*_fpRegisterRenderParamsChanged)),
               std::bit_cast<VideoSurfaceUpdatedFn>(
                   Marshal::GetFunctionPointerForDelegate(*_fpVideoSurfaceUpdated)),
               std::bit_cast<VideoFrameReadyFn>(
                   Marshal::GetFunctionPointerForDelegate(*_fpVideoFrameReady)));

  // Everything the callbacks use is in place: from here on the renderer may call them. A
  // registration that throws (a renderer library or entry point that cannot be found) ends the
  // construction, and the object's storage goes with the exception: the frame clock must not keep
  // its handler.
  try {
    _holder.Register(_id);
  } catch (...) {
    CompositionTarget::Rendering.Remove(_renderingEventHandler);
    throw;
  }
}

// The collector reclaims the presenter only after its clean-up ran (by Dispose or finalisation).
DX9ExVideoControl::~DX9ExVideoControl() = default;

void DX9ExVideoControl::Dispose() {
  cleanUp();
  GC::SuppressFinalize(this);
}

void DX9ExVideoControl::Finalize() {
  cleanUp();
}

void DX9ExVideoControl::cleanUp() {
  if (!_holder.BeginCleanUp())
    return;
  // The renderer library may rely on a callback pointer reading 0 from here on.
  _holder.ClearCallbacksAndWindow();
  // The rest comes after any UI-thread work that holds the record now, and its renderer calls.
  _holder.EndCleanUp([](void* owner) { static_cast<DX9ExVideoControl*>(owner)->finishCleanUp(); },
                     this);
}

void DX9ExVideoControl::finishCleanUp() {
  // Work that ran meanwhile may have stored a window again.
  _holder.StoreWindow(HWND{});
  if (IWindowsVideoControl* renderer = _renderer.load())
    renderer->setWindow(_holder.Window());
  _holder.Deregister(_id);
  _renderer.store(nullptr);
}

void DX9ExVideoControl::onRegisterRenderParamsChanged(IWindowsVideoControl* iVideoRenderWin) {
  {
    MonitorLock lock(_rendererLock);
    _renderer.store(iVideoRenderWin);
    if (iVideoRenderWin != nullptr) {
      const double width = platform::wpf::SystemParameters::VirtualScreenWidth();
      const double height = platform::wpf::SystemParameters::VirtualScreenHeight();
      LogDirect(iVideoRenderWin, kLevelInfo,
                "DX9ExVideoControl::onRegisterRenderParamsChanged %f x %f", width, height);
      iVideoRenderWin->setScreenSize(static_cast<std::uint32_t>(width),
                                     static_cast<std::uint32_t>(height));
    }
  }
  // Also for a null interface; the queued work keeps the presenter alive until it has run.
  GetDispatcher().BeginInvoke(DispatcherPriority::Normal,
                              UpdateWindow::Bind<&DX9ExVideoControl::updateWindow>(this));
}

void DX9ExVideoControl::onVideoSurfaceUpdated(void* surface, std::int32_t width,
                                              std::int32_t height) {
  const auto address = reinterpret_cast<std::intptr_t>(surface);
  if (address == _surface.load())
    return;
  // Size and surface before the flag, so that a raised flag is seen with them.
  _imageWidth.store(width);
  _imageHeight.store(height);
  ORVEX_TEST_SEAM("DX9ExVideoControl::onVideoSurfaceUpdated size stored");
  _surface.store(address);
  ORVEX_TEST_SEAM("DX9ExVideoControl::onVideoSurfaceUpdated stored");
  _videoSurfaceUpdated.store(true);
}

void DX9ExVideoControl::onVideoFrameReady() {
  _videoFrameReady.store(true);
}

void DX9ExVideoControl::onUnloaded(platform::runtime::Object*,
                                   const platform::wpf::RoutedEventArgs&) {
  // For good: there is no Loaded handler to subscribe again.
  Unloaded.Remove(_unloadedEventHandler);
  CompositionTarget::Rendering.Remove(_renderingEventHandler);
}

void DX9ExVideoControl::onRendering(platform::runtime::Object*, const platform::wpf::EventArgs&) {
  if (_holder.CleanUpBegun())
    return;
  // The frame without news ends after these loads, with no lock taken and no call made.
  if (_d3DImage && !_errorSettingWindow && !_renderError && !_videoSurfaceUpdated.load() &&
      !_videoFrameReady.load())
    return;
  frameWithWork();
}

void DX9ExVideoControl::frameWithWork() {
  // A Dispose on another thread during the frame leaves the record, and the removal, to it.
  RegistrationRecord::Use record(_holder);
  if (!record)
    return;
  if (!_d3DImage && !createImage())
    return;
  if (_errorSettingWindow)
    updateWindow();
  if ((_videoSurfaceUpdated.load() || _videoFrameReady.load()) && _renderer.load() != nullptr) {
    MonitorLock lock(_rendererLock);
    drawFrame();
    return;
  }
  if (_renderError)
    retryRender();
}

bool DX9ExVideoControl::createImage() {
  platform::wpf::PresentationSource* source = platform::wpf::PresentationSource::FromVisual(this);
  if (source == nullptr)
    return false;
  CompositionTarget* target = source->GetCompositionTarget();
  if (target == nullptr)
    return false;
  const platform::wpf::Matrix toDevice = target->TransformToDevice();
  _dpiX = toDevice.M11 * 96.0;
  _dpiY = toDevice.M22 * 96.0;
  _d3DImage = platform::runtime::New<D3DImage>(_dpiX, _dpiY);
  _image->SetSource(_d3DImage);
  updateWindow();
  return true;
}

void DX9ExVideoControl::drawFrame() {
  if (IWindowsVideoControl* renderer = _renderer.load()) {
    // Lowered before the call: a notice that arrives meanwhile brings one more render.
    _videoFrameReady.store(false);
    const std::int32_t result = renderer->renderFrame(0, 0);
    _renderError = result != 0;
    if (_renderError)
      LogComposed(renderer, kLevelRenderError,
                  "DX9ExVideoControl::onRendering error rendering frame %d", result);
  }

  ImageLock imageLock(*_d3DImage);
  // The image takes no negative Width or Height: it keeps its size while the renderer's is one.
  // Each read once, so that the size checked is the size set.
  if (const std::int32_t width = _imageWidth.load(), height = _imageHeight.load();
      IsValidSize(width, height)) {
    _image->SetWidth(width);
    _image->SetHeight(height);
  }

  if (_videoSurfaceUpdated.load() && _surface.load() != 0) {
    ORVEX_TEST_SEAM("DX9ExVideoControl::onRendering attach due");
    // Lowered before the surface is read: a surface delivered during the attach raises the flag
    // anew and is attached on the next frame. Sequentially consistent, not release: a release
    // store may take effect after the load below (store-load reordering, which x86 does too), and
    // a newer surface delivered in between would then lose its raised flag to this store.
    _videoSurfaceUpdated.store(false);
    ORVEX_TEST_SEAM("DX9ExVideoControl::onRendering flag lowered");
    const std::intptr_t surface = _surface.load();
    // Read after the surface, so at least as new as the size delivered with it.
    const std::int32_t width = _imageWidth.load();
    const std::int32_t height = _imageHeight.load();
    if (surface == 0) {
      _videoSurfaceUpdated.store(true);
    } else if (!IsValidSize(width, height)) {
      rejectInvalidSize(surface, width, height);
      return;
    } else {
      try {
        _d3DImage->SetBackBuffer(D3DResourceType::IDirect3DSurface9, surface, true);
      } catch (const platform::runtime::ArgumentException& e) {
        char* message = Marshal::StringToHGlobalAnsi(e.Message());
        if (IWindowsVideoControl* renderer = _renderer.load())
          LogWithMessage(renderer, kLevelError, "DX9ExVideoControl::onRendering %s", message);
        Marshal::FreeHGlobal(message);
        _videoSurfaceUpdated.store(true);
        _errorSettingWindow = true;
        return;
      }
      _attachedSurface = surface;
      _memoryPressure.Report(static_cast<std::int64_t>(_d3DImage->PixelWidth()) *
                             _d3DImage->PixelHeight() * 4);
    }
  }

  // Only with a back buffer attached: a renderer thread may have stored its first surface without
  // raising its flag yet, and the image has nothing to mark until a frame attaches it.
  if (_surface.load() != 0 && _d3DImage->PixelWidth() > 0 && _d3DImage->PixelHeight() > 0)
    _d3DImage->AddDirtyRect(Int32Rect{0, 0, _d3DImage->PixelWidth(), _d3DImage->PixelHeight()});
}

// A delivery with a size below 0 is a surface the image cannot use. Unlike a surface that the
// image rejects, it is not tried again: its size would fail on every frame. It is logged once, as
// a rejected surface, and the delivery is withdrawn in favour of the attached surface, unless a
// newer one has arrived meanwhile; so the same pointer delivered again with a valid size counts
// as new.
void DX9ExVideoControl::rejectInvalidSize(std::intptr_t surface, std::int32_t width,
                                          std::int32_t height) {
  char message[64];
  std::snprintf(message, sizeof message, "surface size %d x %d is invalid.", width, height);
  if (IWindowsVideoControl* renderer = _renderer.load())
    LogWithMessage(renderer, kLevelError, "DX9ExVideoControl::onRendering %s", message);
  _surface.compare_exchange_strong(surface, _attachedSurface);
}

void DX9ExVideoControl::retryRender() {
  MonitorLock lock(_rendererLock);
  IWindowsVideoControl* renderer = _renderer.load();
  if (renderer == nullptr)
    return;
  _renderError = renderer->renderFrame(0, 0) != 0;
  if (!_renderError)
    LogDirect(renderer, kLevelRenderError,
              "DX9ExVideoControl::onRendering recreated video objects.");
}

void DX9ExVideoControl::updateWindow() {
  // A queued call may run after the clean-up, and a Dispose on another thread may run during
  // this one: the hold keeps the record until this call is done with it.
  RegistrationRecord::Use record(_holder);
  if (!record)
    return;
  if (platform::wpf::Window* window = platform::wpf::Window::GetWindow(this)) {
    const HWND windowHandle = As32BitHandle(platform::wpf::WindowInteropHelper(window).Handle());
    if (windowHandle != HWND{} && (_errorSettingWindow || windowHandle != _holder.Window())) {
      MonitorLock lock(_rendererLock);
      handOverWindow(windowHandle);
    }
  }
  if (!_errorSettingWindow)
    updateSize();
}

void DX9ExVideoControl::handOverWindow(HWND window) {
  ORVEX_TEST_SEAM("DX9ExVideoControl::handOverWindow window store");
  _holder.StoreWindow(window);
  IWindowsVideoControl* renderer = _renderer.load();
  if (renderer == nullptr)
    return;  // _errorSettingWindow keeps its value until a renderer takes the window
  ORVEX_TEST_SEAM("DX9ExVideoControl::handOverWindow renderer read");
  // A clean-up begun on another thread detaches the renderer itself, once this work is done.
  if (_holder.CleanUpBegun())
    return;
  LogDirect(renderer, kLevelInfo, "DX9ExVideoControl::updateWindow %d",
            WindowNumber(_holder.Window()));
  const std::int32_t result = renderer->setWindow(_holder.Window());
  _errorSettingWindow = result != 0;
  if (_errorSettingWindow)
    LogComposed(renderer, kLevelError, "DX9ExVideoControl::updateWindow error %d", result);
}

void DX9ExVideoControl::updateSize() {
  // The parent is the host; without one there is nothing to size to.
  const platform::wpf::FrameworkElement* parent = Parent();
  if (parent == nullptr)
    return;
  SetWidth(parent->ActualWidth());
  SetHeight(parent->ActualHeight());
}

}  // namespace ORVEX::UI::WPF
