#include "presenters/DXVAVideoControl.h"

#include <bit>
#include <memory>

#include "base/TestSeam.h"
#include "bridge/DiagnosticLine.h"
#include "bridge/PresenterId.h"
#include "bridge/WindowHandle.h"
#include "platform/d3d9/IDirect3DSurface9.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/Marshal.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/PresentationSource.h"
#include "platform/wpf/Window.h"

namespace ORVEX::UI::WPF {

using ORVEX::WindowsVideoControl::kDXVAControlType;
using ORVEX::WindowsVideoControl::LogComposed;
using ORVEX::WindowsVideoControl::LogDirect;
using ORVEX::WindowsVideoControl::LogWithMessage;
using ORVEX::WindowsVideoControl::RegisterRenderParamsChangedFn;
using ORVEX::WindowsVideoControl::VideoSurfaceUpdatedFn;
using platform::runtime::Delegate;
using platform::runtime::GC;
using platform::runtime::Marshal;
using platform::runtime::Monitor;
using platform::wpf::CompositionTarget;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;
using platform::wpf::DispatcherPriority;
using platform::wpf::Duration;
using platform::wpf::EventHandler;
using platform::wpf::Int32Rect;
using platform::wpf::RoutedEventHandler;
using platform::wpf::TimeSpan;

namespace {

constexpr std::int32_t kLevelInfo = 2048;
constexpr std::int32_t kLevelSurfaceError = 4;
constexpr std::int32_t kLevelFrameError = 2;

// Takes over a monitor that TryEnter just got and exits it on every way out of the scope.
class ORVEX_SCOPED_CAPABILITY HeldMonitor {
 public:
  explicit HeldMonitor(Monitor& monitor) ORVEX_REQUIRES(monitor) : monitor_(monitor) {}
  ~HeldMonitor() ORVEX_RELEASE() { monitor_.Exit(); }
  HeldMonitor(const HeldMonitor&) = delete;
  HeldMonitor& operator=(const HeldMonitor&) = delete;

 private:
  Monitor& monitor_;
};

// One TryLock of the image and its Unlock on every way out, whatever TryLock reported: the image
// counts each TryLock as a lock.
class ImageTryLock {
 public:
  ImageTryLock(D3DImage& image, Duration timeout) : image_(image), had_(image.TryLock(timeout)) {}
  ~ImageTryLock() { image_.Unlock(); }
  ImageTryLock(const ImageTryLock&) = delete;
  ImageTryLock& operator=(const ImageTryLock&) = delete;

  bool Had() const noexcept { return had_; }

 private:
  D3DImage& image_;
  const bool had_;
};

// A length in device-independent units as whole device pixels: multiplication first, truncated
// toward zero. Product and quotient are each rounded to double: on 32-bit x86 the x87 unit would
// otherwise keep them in extended precision, and a product that rounds up to a whole number of
// pixels in double would truncate to one pixel less.
std::uint32_t DevicePixels(double length, double dpi) {
  const volatile double product = length * dpi;
  const volatile double pixels = product / 96.0;
  return static_cast<std::uint32_t>(pixels);
}

}  // namespace

std::atomic<std::uint32_t> DXVAVideoControl::sNextId{1};

DXVAVideoControl::DXVAVideoControl()
    : DXVAVideoControl(ORVEX::WindowsVideoControl::TakePresenterId(sNextId)) {}

// The base Image is built between taking the id (the argument) and this body.
DXVAVideoControl::DXVAVideoControl(std::uint32_t id) : _id(id) {
  _unloadedEventHandler = RoutedEventHandler::Bind<&DXVAVideoControl::onUnloaded>(this);
  _renderingEventHandler = EventHandler::Bind<&DXVAVideoControl::onRendering>(this);
  Unloaded.Add(_unloadedEventHandler);
  // Frames reach the presenter from here on, and the frame clock keeps it alive.
  CompositionTarget::Rendering.Add(_renderingEventHandler);

  _fpRegisterRenderParamsChanged.emplace(
      Delegate<void(IWindowsVideoControl*)>::Bind<&DXVAVideoControl::onRegisterRenderParamsChanged>(
          this));
  _fpVideoSurfaceUpdated.emplace(
      Delegate<void(void*, std::uint32_t,
                    std::uint32_t)>::Bind<&DXVAVideoControl::onVideoSurfaceUpdated>(this));

  // Natively the unsigned size arguments pass as the record's signed ones do.
  _holder.Fill(kDXVAControlType,
               std::bit_cast<RegisterRenderParamsChangedFn>(
                   Marshal::GetFunctionPointerForDelegate(*_fpRegisterRenderParamsChanged)),
               std::bit_cast<VideoSurfaceUpdatedFn>(
                   Marshal::GetFunctionPointerForDelegate(*_fpVideoSurfaceUpdated)));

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
DXVAVideoControl::~DXVAVideoControl() = default;

void DXVAVideoControl::Dispose() {
  cleanUp();
  GC::SuppressFinalize(this);
}

void DXVAVideoControl::Finalize() {
  cleanUp();
  giveBackSurfacesAtFinalisation();
}

// Unreachable means unsubscribed from the frame clock with no Unloaded or unloading retry queued
// (queued work keeps the presenter alive), and deregistered means no more callbacks: so if
// unloading has not given the surfaces back, it never will.
void DXVAVideoControl::giveBackSurfacesAtFinalisation() {
  // As unloading would: the word closed, the pending surface and then the shown one given back.
  // An unloading that ran has closed the word already and left at most the shown one.
  const std::intptr_t shown = _currentSurface;
  const std::intptr_t pending = _newSurface.exchange(kClosed);
  if (pending != kClosed && pending != 0 && pending != shown)
    releaseSurface(pending);
  if (shown != 0)
    releaseSurface(shown);
  _currentSurface = 0;
}

void DXVAVideoControl::cleanUp() {
  if (!_holder.BeginCleanUp())
    return;
  // The renderer library may rely on a callback pointer reading 0 from here on.
  _holder.ClearCallbacksAndWindow();
  // The rest comes after a frame (or unloading) that holds the record now, and its renderer calls.
  _holder.EndCleanUp([](void* owner) { static_cast<DXVAVideoControl*>(owner)->finishCleanUp(); },
                     this);
}

void DXVAVideoControl::finishCleanUp() {
  // A frame that ran meanwhile may have stored its window again.
  _holder.StoreWindow(HWND{});
  // A renderer handed over while its lock was unavailable and never taken up is the newest.
  if (std::optional<IWindowsVideoControl*> handedOver = _rendererHandOver.Take())
    _renderer.store(*handedOver);
  if (IWindowsVideoControl* renderer = _renderer.load())
    renderer->setWindow(_holder.Window());
  _holder.Deregister(_id);
  _renderer.store(nullptr);
}

void DXVAVideoControl::onRegisterRenderParamsChanged(IWindowsVideoControl* iVideoRenderWin) {
  static const TimeSpan lockTimeout{16};
  if (!_rendererLock.TryEnter(lockTimeout)) {
    // The renderer cannot be told; the lock's next holder stores it.
    _rendererHandOver.Put(iVideoRenderWin);
    ORVEX_TEST_SEAM("DXVAVideoControl::onRegisterRenderParamsChanged handed over");
    return;
  }
  HeldMonitor held(_rendererLock);
  // Whatever waits in the slot was handed over before this call took the lock: older.
  _rendererHandOver.Take();
  // A release store: the lock orders it for the lock's next holders, and the unlocked readers'
  // loads acquire the interface with it. A sequentially consistent store would cost this
  // callback a locked exchange besides the monitor's own, for an order that no reader relies on.
  _renderer.store(iVideoRenderWin, std::memory_order_release);
}

void DXVAVideoControl::onVideoSurfaceUpdated(void* surface, std::uint32_t, std::uint32_t) {
  const auto address = reinterpret_cast<std::intptr_t>(surface);
  std::intptr_t replaced = _newSurface.load();
  while (replaced != kClosed) {
    // The value replaced was pending or attached: no release (see Surfaces in the header).
    if (_newSurface.compare_exchange_weak(replaced, address))
      return;
  }
  ORVEX_TEST_SEAM("DXVAVideoControl::onVideoSurfaceUpdated after unloading");
  // After unloading no frame attaches it, and the clean-up releases no surface: its reference goes
  // back now, unless it is the surface the image still shows, whose reference went back already.
  if (address != 0 && address != _shownAtUnloading.load())
    releaseSurface(address);
}

void DXVAVideoControl::adoptHandedOverRenderer() {
  if (std::optional<IWindowsVideoControl*> handedOver = _rendererHandOver.Take())
    _renderer.store(*handedOver);
}

std::intptr_t DXVAVideoControl::attachedSurface() const {
  return _currentSurface;
}

void DXVAVideoControl::releaseSurface(std::intptr_t surface) {
  reinterpret_cast<IDirect3DSurface9*>(surface)->Release();
}

DXVAVideoControl::IWindowsVideoControl* DXVAVideoControl::rendererForLog() const {
  return _renderer.load();
}

void DXVAVideoControl::onRendering(platform::runtime::Object*, const platform::wpf::EventArgs&) {
  static const TimeSpan lockTimeout{100};
  static const Duration lockTimeoutDuration{lockTimeout};
  // After the clean-up began the frame does nothing; a Dispose on another thread during the
  // frame leaves the record to it until the frame ends.
  ORVEX::WindowsVideoControl::RegistrationRecord::Use record(_holder);
  if (!record)
    return;

  // 1. The image, on the first frame that finds a presentation source.
  if (!_d3DImage && !createImage())
    return;

  // 2. The window, every frame, with a plain store.
  const HWND window = windowHandle();
  ORVEX_TEST_SEAM("DXVAVideoControl::onRendering window store");
  _holder.StoreWindow(window);

  // 3. The host Canvas's size in device pixels.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (const platform::wpf::FrameworkElement* parent = Parent()) {
    width = DevicePixels(parent->ActualWidth(), _dpiX);
    height = DevicePixels(parent->ActualHeight(), _dpiY);
  }

  // 4, 5. Render.
  if (!_rendererLock.TryEnter(lockTimeout))
    return;
  {
    HeldMonitor held(_rendererLock);
    requestFrame(width, height);
  }

  // 6. The image lock; 10. its Unlock on every way out from here.
  ImageTryLock imageLock(*_d3DImage, lockTimeoutDuration);
  if (!imageLock.Had()) {
    if (IWindowsVideoControl* renderer = rendererForLog())
      LogComposed(renderer, kLevelFrameError,
                  "DXVAVideoControl::onRendering TryLock failed control %d",
                  static_cast<std::int32_t>(_id));
    return;
  }

  // 7, 8. The surface.
  if (!_surfaceLock.TryEnter(lockTimeout))
    return;
  std::intptr_t shown = 0;
  {
    HeldMonitor held(_surfaceLock);
    if (!changeSurface(width, height))
      return;
    shown = _currentSurface;
  }

  // 9. The whole image, every frame that has a surface.
  if (shown != 0)
    _d3DImage->AddDirtyRect(Int32Rect{0, 0, _d3DImage->PixelWidth(), _d3DImage->PixelHeight()});
}

bool DXVAVideoControl::createImage() {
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
  SetSource(_d3DImage);
  return true;
}

DXVAVideoControl::HWND DXVAVideoControl::windowHandle() const {
  // A presenter in no Window (also under a presented root that is not one) has window 0.
  platform::wpf::Window* window = platform::wpf::Window::GetWindow(this);
  if (window == nullptr)
    return HWND{};
  return ORVEX::WindowsVideoControl::As32BitHandle(
      platform::wpf::WindowInteropHelper(window).Handle());
}

void DXVAVideoControl::requestFrame(std::uint32_t width, std::uint32_t height) {
  adoptHandedOverRenderer();
  // The error line goes through the renderer that rendered, even if a call made from inside
  // renderFrame replaced _renderer meanwhile.
  IWindowsVideoControl* renderer = _renderer.load();
  if (renderer == nullptr)
    return;
  const std::int32_t result = renderer->renderFrame(width, height);
  if (result != 0)
    LogComposed(renderer, kLevelFrameError,
                "DXVAVideoControl::onRendering control %d error rendering frame %d",
                static_cast<std::int32_t>(_id), result);
}

bool DXVAVideoControl::changeSurface(std::uint32_t width, std::uint32_t height) {
  // Read once: a delivery from now on is attached by a later frame.
  const std::intptr_t pending = _newSurface.load();
  if (pending == _currentSurface || pending == kClosed)
    return true;
  try {
    _d3DImage->SetBackBuffer(D3DResourceType::IDirect3DSurface9, pending, true);
  } catch (const platform::runtime::ArgumentException& e) {
    // Nothing changes: the next frame tries the pending surface again.
    char* message = Marshal::StringToHGlobalAnsi(e.Message());
    std::unique_ptr<char, void (*)(char*)> release(message, &Marshal::FreeHGlobal);
    logRejectedSurface(message);
    return false;
  }
  if (_currentSurface != 0)
    releaseSurface(_currentSurface);
  _currentSurface = pending;
  // The bytes of the size requested in this frame, modulo 2^32.
  const std::uint32_t bytes = height * width * 4u;
  _memoryPressure.Report(static_cast<std::int64_t>(bytes));
  return true;
}

void DXVAVideoControl::logRejectedSurface(const char* message) {
  if (IWindowsVideoControl* renderer = rendererForLog())
    LogWithMessage(renderer, kLevelSurfaceError,
                   "DXVAVideoControl::onRendering control %d surface %s",
                   static_cast<std::int32_t>(_id), message);
}

const TimeSpan& DXVAVideoControl::unloadingLockTimeout() {
  static const TimeSpan lockTimeout{16};
  return lockTimeout;
}

void DXVAVideoControl::onUnloaded(platform::runtime::Object*,
                                  const platform::wpf::RoutedEventArgs&) {
  // 1. For good: there is no Loaded handler to subscribe again.
  if (_unloadedEventHandler)
    Unloaded.Remove(_unloadedEventHandler);
  if (_renderingEventHandler)
    CompositionTarget::Rendering.Remove(_renderingEventHandler);

  // 3, without a lock: the shown surface is published before the word is closed, so that a
  // delivery that finds the word closed knows it. What unloading takes out of the word was
  // pending; unless it is the shown surface, its reference goes back now.
  const std::intptr_t shown = attachedSurface();
  _shownAtUnloading.store(shown);
  const std::intptr_t pending = _newSurface.exchange(kClosed);
  if (pending != 0 && pending != shown)
    releaseSurface(pending);
  _rendererDetachPending = true;
  _shownGiveBackPending = true;

  // 2, 3. The renderer's detach and the shown surface's release each need their lock; a part
  // whose wait runs out is tried again from the dispatcher until it has its lock.
  const bool rendererDetached = detachRenderer();
  const bool shownGivenBack = giveBackShownSurface();
  if (!rendererDetached || !shownGivenBack)
    queueFinishUnloading();
}

bool DXVAVideoControl::detachRenderer() {
  // Once the clean-up has begun it detaches the renderer itself.
  ORVEX::WindowsVideoControl::RegistrationRecord::Use record(_holder);
  if (!record) {
    _rendererDetachPending = false;
    return true;
  }
  if (!_rendererLock.TryEnter(unloadingLockTimeout()))
    return false;
  HeldMonitor held(_rendererLock);
  adoptHandedOverRenderer();
  _rendererDetachPending = false;
  if (IWindowsVideoControl* renderer = _renderer.load()) {
    LogDirect(renderer, kLevelInfo, "DXVAVideoControl::onUnloaded control %d",
              static_cast<std::int32_t>(_id));
    renderer->setWindow(HWND{});
  }
  return true;
}

bool DXVAVideoControl::giveBackShownSurface() {
  if (!_surfaceLock.TryEnter(unloadingLockTimeout()))
    return false;
  HeldMonitor held(_surfaceLock);
  _shownGiveBackPending = false;
  if (_currentSurface != 0)
    releaseSurface(_currentSurface);
  _currentSurface = 0;
  return true;
}

void DXVAVideoControl::finishUnloading() {
  ORVEX_TEST_SEAM("DXVAVideoControl::finishUnloading");
  _finishUnloadingQueued.store(false);
  const bool rendererDetached = !_rendererDetachPending || detachRenderer();
  const bool shownGivenBack = !_shownGiveBackPending || giveBackShownSurface();
  if (!rendererDetached || !shownGivenBack)
    queueFinishUnloading();
}

void DXVAVideoControl::queueFinishUnloading() {
  if (_finishUnloadingQueued.exchange(true))
    return;
  // The queued work keeps the presenter alive until it has run.
  GetDispatcher().BeginInvoke(DispatcherPriority::Background,
                              Delegate<void()>::Bind<&DXVAVideoControl::finishUnloading>(this));
}

}  // namespace ORVEX::UI::WPF
