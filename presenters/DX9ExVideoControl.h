#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "base/Compiler.h"
#include "base/ThreadAnnotations.h"
#include "bridge/IWindowsVideoControl.h"
#include "bridge/RegistrationRecord.h"
#include "bridge/WindowsVideoControlDetails.h"
#include "platform/runtime/Delegate.h"
#include "platform/runtime/Monitor.h"
#include "platform/runtime/NativeEntryPoint.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Events.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Viewbox.h"
#include "presenters/NativeMemoryPressure.h"

#if defined(__ELF__)
#define ORVEX_PRESENTER_LOCAL __attribute__((visibility("hidden")))
#else
#define ORVEX_PRESENTER_LOCAL
#endif

namespace ORVEX::UI::WPF {

// Tests and benchmarks only: reaches the id counter for the wrap-around case, the frame handler
// and the image. Each test or benchmark executable defines its own.
struct DX9ExVideoControlTestAccess;

// Shows the renderer library's Direct3D 9 surface as the back buffer of a D3DImage inside this
// Viewbox. Registers itself with the renderer library on construction; the renderer announces
// its interface, delivers surfaces and signals frames through the record's callbacks on its own
// threads, and every composition frame carries what arrived to the image on the UI thread.
// Internal to the library: the host control is its only user. Make it with New<>().
class DX9ExVideoControl : public platform::wpf::Viewbox {
 public:
  // UI thread. Registers the presenter with the renderer library as its last step.
  DX9ExVideoControl();

  // Any thread. The registration id, zero-extended.
  std::intptr_t Handle() const noexcept { return static_cast<std::intptr_t>(_id); }
  // UI thread. Sizes the presenter to its parent (the host).
  void updateSize();
  // Runs the clean-up now and suppresses finalisation; a second call does nothing.
  void Dispose();

 protected:
  ~DX9ExVideoControl() override;
  // Finaliser thread: the clean-up.
  void Finalize() override;
  bool HasFinalizer() const noexcept override { return true; }

 private:
  friend struct DX9ExVideoControlTestAccess;

  using IWindowsVideoControl = ORVEX::WindowsVideoControl::IWindowsVideoControl;
  using WindowsVideoControlDetails = ORVEX::WindowsVideoControl::WindowsVideoControlDetails;
  using HWND = ORVEX::WindowsVideoControl::HWND;

  // The delegates behind the record's native entry points, and the one that queues
  // updateWindow on the dispatcher.
  using RegisterRenderParamsChanged =
      platform::runtime::UnmanagedDelegate<void(IWindowsVideoControl*)>;
  using VideoSurfaceUpdated =
      platform::runtime::UnmanagedDelegate<void(void*, std::int32_t, std::int32_t)>;
  using VideoFrameReady = platform::runtime::UnmanagedDelegate<void()>;
  using UpdateWindow = platform::runtime::Delegate<void()>;

  // Takes the id before the base control is built.
  explicit DX9ExVideoControl(std::uint32_t id);

  // Renderer threads, through the record.
  void onRegisterRenderParamsChanged(IWindowsVideoControl* iVideoRenderWin);
  // Takes no lock and allocates nothing.
  void onVideoSurfaceUpdated(void* surface, std::int32_t width, std::int32_t height);
  // Takes no lock and allocates nothing.
  void onVideoFrameReady();

  // UI thread.
  void onUnloaded(platform::runtime::Object* sender, const platform::wpf::RoutedEventArgs& e);
  // Inline, so that the frame clock's entry point holds the frame without news itself: a
  // function that GCC's position-independent code may not inline (it could be interposed) costs
  // a second call and its own set-up on 32-bit x86. Defined in the .cpp, its only user.
  inline void onRendering(platform::runtime::Object* sender, const platform::wpf::EventArgs& e);
  // The rest of a frame that has something to do, kept out of line. Not exported on ELF: a call
  // that need not go through the procedure linkage table needs no GOT register, so the frame
  // without news sets none up.
  ORVEX_NOINLINE ORVEX_PRESENTER_LOCAL void frameWithWork();
  bool createImage();
  void drawFrame() ORVEX_REQUIRES(_rendererLock);
  void rejectInvalidSize(std::intptr_t surface, std::int32_t width, std::int32_t height);
  void retryRender();
  void updateWindow();
  void handOverWindow(HWND window) ORVEX_REQUIRES(_rendererLock);

  // The presenter's clean-up: clears the record, detaches the renderer from the window and
  // deregisters, without any lock. Runs at most once, from Dispose() or the finaliser.
  void cleanUp();
  // The clean-up's last steps, after any UI-thread work that held the record: the renderer's
  // detach and the removal from the library. On the clean-up's thread or the UI thread.
  void finishCleanUp() ORVEX_NO_THREAD_SAFETY_ANALYSIS;

  // Set once in the constructor; they live as long as the presenter, so their native entry
  // points stay valid for as long as the record holds them.
  std::optional<RegisterRenderParamsChanged> _fpRegisterRenderParamsChanged;
  std::optional<VideoSurfaceUpdated> _fpVideoSurfaceUpdated;
  std::optional<VideoFrameReady> _fpVideoFrameReady;
  // Kept so that they can be removed again.
  platform::wpf::RoutedEventHandler _unloadedEventHandler;
  platform::wpf::EventHandler _renderingEventHandler;

  const std::uint32_t _id;

  // These are only set and read on the UI thread.
  double _dpiX = 96.0;
  double _dpiY = 96.0;
  platform::runtime::Ref<platform::wpf::Image> _image;

  // Written by the surface callback (renderer threads) before it raises _videoSurfaceUpdated;
  // read by the frame handler (UI thread). Sequentially consistent: a raised flag is seen with
  // the surface and size stored before it.
  std::atomic<std::int32_t> _imageWidth{0};
  std::atomic<std::int32_t> _imageHeight{0};

  // Created by the first frame with a presentation source; UI thread only.
  platform::runtime::Ref<platform::wpf::D3DImage> _d3DImage;

  // The registration record, owned from construction to the clean-up and shared with the
  // renderer library in between. `window` is written under _rendererLock by the UI thread, in
  // updateWindow under a hold of the record, and cleared by the clean-up; once the clean-up has
  // begun (any thread) the UI thread does no more frame or window work, and the record is freed
  // by whichever of the two lets go of it last.
  ORVEX::WindowsVideoControl::RegistrationRecord _holder;

  // The frame without news reads only the record's clean-up state, _d3DImage and the four flags
  // below, declared next to them so that the frame finds them in one cache line: the renderer's
  // copies between two frames leave the presenter cold.
  // Raised by the surface callback after it stored the surface; lowered by the frame handler
  // before it reads the surface to attach, raised again when it attaches nothing.
  std::atomic<bool> _videoSurfaceUpdated{false};
  // Raised by the frame callback; lowered by the draw path before renderFrame.
  std::atomic<bool> _videoFrameReady{false};
  // UI thread only.
  bool _renderError = false;
  bool _errorSettingWindow = true;

  // The renderer's interface as last announced; not owned. Written by the registration
  // callback under _rendererLock and by the clean-up; read unlocked by the frame handler's
  // first test, otherwise under _rendererLock.
  std::atomic<IWindowsVideoControl*> _renderer{nullptr};

  // The presenter's only lock. Held by the UI thread across renderFrame, setWindow and the
  // image's Lock..Unlock span, and by the registration callback; never by the surface and
  // frame callbacks. Taken before the image's lock.
  platform::runtime::Monitor _rendererLock;

  // Written by the surface callback, read by the frame handler: the address of the renderer's
  // current IDirect3DSurface9. The presenter takes no reference on it.
  std::atomic<std::intptr_t> _surface{0};

  // These belong to the UI thread alone.
  // The surface last attached as the image's back buffer.
  std::intptr_t _attachedSurface = 0;
  NativeMemoryPressureHandle _memoryPressure;

  // Taken by constructors on any UI thread, in one atomic read-and-advance that also skips 0.
  static std::atomic<std::uint32_t> sNextId;
};

}  // namespace ORVEX::UI::WPF
