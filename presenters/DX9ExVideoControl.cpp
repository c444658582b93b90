#include "presenters/DX9ExVideoControl.h"

#include <bit>
#include <new>

#include "base/TestSeam.h"
#include "bridge/DiagnosticLine.h"
#include "bridge/PresenterId.h"
#include "bridge/VideoControlList.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/Marshal.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/PresentationSource.h"
#include "platform/wpf/SystemParameters.h"
#include "platform/wpf/Window.h"

namespace ORVEX::UI::WPF {

using ORVEX::WindowsVideoControl::kDX9ExControlType;
using ORVEX::WindowsVideoControl::LoadField;
using ORVEX::WindowsVideoControl::LogComposed;
using ORVEX::WindowsVideoControl::LogDirect;
using ORVEX::WindowsVideoControl::LogWithMessage;
using ORVEX::WindowsVideoControl::RegisterRenderParamsChangedFn;
using ORVEX::WindowsVideoControl::StoreField;
using ORVEX::WindowsVideoControl::VideoControlList;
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

std::uint32_t DX9ExVideoControl::sNextId = 1;

DX9ExVideoControl::DX9ExVideoControl()
    : DX9ExVideoControl(ORVEX::WindowsVideoControl::TakePresenterId(sNextId)) {}

// The base Viewbox is built between taking the id (the argument) and this body.
DX9ExVideoControl::DX9ExVideoControl(std::uint32_t id)
    : _id(id),
      _image(platform::runtime::New<platform::wpf::Image>()),
      _holder(new WindowsVideoControlDetails{}) {
  ORVEX::WindowsVideoControl::SkipZeroPresenterId(sNextId);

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

  StoreField(_holder->type, kDX9ExControlType);
  StoreField(_holder->registerRenderParamsChanged,
             std::bit_cast<RegisterRenderParamsChangedFn>(
                 Marshal::GetFunctionPointerForDelegate(*_fpRegisterRenderParamsChanged)));
  StoreField(_holder->videoSurfaceUpdated,
             std::bit_cast<VideoSurfaceUpdatedFn>(
                 Marshal::GetFunctionPointerForDelegate(*_fpVideoSurfaceUpdated)));
  StoreField(_holder->videoFrameReady,
             std::bit_cast<VideoFrameReadyFn>(
                 Marshal::GetFunctionPointerForDelegate(*_fpVideoFrameReady)));

  // Everything the callbacks use is in place: from here on the renderer may call them.
  VideoControlList::addDX9ExVideoControl(_id, _holder);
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
  if (_cleanedUp.exchange(true))
    return;
  WindowsVideoControlDetails* record = _holder;
  // The renderer library may rely on a callback pointer reading 0 from here on.
  StoreField(record->window, HWND{});
  StoreField(record->registerRenderParamsChanged, RegisterRenderParamsChangedFn{});
  StoreField(record->videoSurfaceUpdated, VideoSurfaceUpdatedFn{});
  StoreField(record->videoFrameReady, VideoFrameReadyFn{});
  if (IWindowsVideoControl* renderer = _renderer.load())
    renderer->setWindow(LoadField(record->window));
  VideoControlList::removeDX9ExVideoControl(_id);
  _renderer.store(nullptr);
  // The library no longer reads the record once removal has returned.
  _holder = nullptr;
  // A sized delete: every build compiles with sized deallocation.
  delete record;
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
  if (_cleanedUp.load())
    return;
  if (!_d3DImage && !createImage())
    return;
  if (_errorSettingWindow)
    updateWindow();
  // The frame without news ends after these loads, with no lock taken.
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
  _image->SetWidth(_imageWidth.load());
  _image->SetHeight(_imageHeight.load());

  if (_videoSurfaceUpdated.load() && _surface.load() != 0) {
    ORVEX_TEST_SEAM("DX9ExVideoControl::onRendering attach due");
    // Lowered before the surface is read: a surface delivered during the attach raises the flag
    // anew and is attached on the next frame.
    _videoSurfaceUpdated.store(false);
    ORVEX_TEST_SEAM("DX9ExVideoControl::onRendering flag lowered");
    const std::intptr_t surface = _surface.load();
    if (surface == 0) {
      _videoSurfaceUpdated.store(true);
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
      _memoryPressure.Report(static_cast<std::int64_t>(_d3DImage->PixelWidth()) *
                             _d3DImage->PixelHeight() * 4);
    }
  }

  if (_surface.load() != 0)
    _d3DImage->AddDirtyRect(Int32Rect{0, 0, _d3DImage->PixelWidth(), _d3DImage->PixelHeight()});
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
  // A queued call may run after a Dispose: the record is gone then.
  if (_cleanedUp.load())
    return;
  if (platform::wpf::Window* window = platform::wpf::Window::GetWindow(this)) {
    const std::intptr_t handle = platform::wpf::WindowInteropHelper(window).Handle();
    const auto windowHandle = reinterpret_cast<HWND>(handle);
    if (handle != 0 && (_errorSettingWindow || windowHandle != LoadField(_holder->window))) {
      MonitorLock lock(_rendererLock);
      handOverWindow(windowHandle);
    }
  }
  if (!_errorSettingWindow)
    updateSize();
}

void DX9ExVideoControl::handOverWindow(HWND window) {
  StoreField(_holder->window, window);
  IWindowsVideoControl* renderer = _renderer.load();
  if (renderer == nullptr)
    return;  // _errorSettingWindow keeps its value until a renderer takes the window
  LogDirect(renderer, kLevelInfo, "DX9ExVideoControl::updateWindow %d",
            WindowNumber(LoadField(_holder->window)));
  const std::int32_t result = renderer->setWindow(LoadField(_holder->window));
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
