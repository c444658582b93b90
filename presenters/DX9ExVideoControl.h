#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/Compiler.h"
#include "base/ThreadAnnotations.h"
#include "base/ThreadChecker.h"
#include "bridge/IWindowsVideoControl.h"
#include "bridge/WindowsVideoControlDetails.h"
#include "platform/runtime/Delegate.h"
#include "platform/runtime/Monitor.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Events.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Viewbox.h"
#include "presenters/NativeMemoryPressure.h"
#include "presenters/PresenterRegistration.h"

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
  std::intptr_t Handle() const noexcept { return static_cast<std::intptr_t>(_registration.Id()); }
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

  // Queues updateWindow on the dispatcher.
  using UpdateWindow = platform::runtime::Delegate<void()>;

  // Takes the id before the base control is built.
  explicit DX9ExVideoControl(std::uint32_t id);

  // Renderer threads, through the record.
  void onRegisterRenderParamsChanged(IWindowsVideoControl* iVideoRenderWin);
  // Takes no lock and allocates nothing.
  void onVideoSurfaceUpdated(void* surface, std::int32_t width, std::int32_t height);
  // Takes no lock and allocates nothing.
  void onVideoFrameReady();

  // UI thread: the entry points assert it, the helpers require it.
  void onUnloaded(platform::runtime::Object* sender, const platform::wpf::RoutedEventArgs& e);
  // Inline, so that the frame clock's entry point holds the frame without news itself: a
  // function that GCC's position-independent code may not inline (it could be interposed) costs
  // a second call and its own set-up on 32-bit x86. Defined in the .cpp, its only user.
  inline void onRendering(platform::runtime::Object* sender, const platform::wpf::EventArgs& e);
  // The rest of a frame that has something to do, kept out of line. Not exported on ELF: a call
  // that need not go through the procedure linkage table needs no GOT register, so the frame
  // without news sets none up.
  ORVEX_NOINLINE ORVEX_PRESENTER_LOCAL void frameWithWork() ORVEX_REQUIRES(_uiThread);
  bool createImage() ORVEX_REQUIRES(_uiThread);
  void drawFrame() ORVEX_REQUIRES(_uiThread, _rendererLock);
  ORVEX_NOINLINE ORVEX_COLD void rejectInvalidSize(std::intptr_t surface, std::int32_t width,
                                                   std::int32_t height)
      ORVEX_REQUIRES(_uiThread, _rendererLock);
  void retryRender() ORVEX_REQUIRES(_uiThread);
  // Also queued on the dispatcher by the registration callback.
  void updateWindow();
  void handOverWindow(HWND window) ORVEX_REQUIRES(_uiThread, _rendererLock);

  // The presenter's clean-up: clears the record, detaches the renderer from the window and
  // deregisters, without any lock. Runs at most once, from Dispose() or the finaliser.
  void cleanUp();
  // The clean-up's last steps, after any UI-thread work that held the record: the renderer's
  // detach and the removal from the library. On the clean-up's thread or the UI thread.
  void finishCleanUp() ORVEX_NO_THREAD_SAFETY_ANALYSIS;
  // The renderer read without _rendererLock: by the frame's test whether there is one to draw
  // with, which takes the lock before it uses it.
  IWindowsVideoControl* rendererUnlocked() const ORVEX_NO_THREAD_SAFETY_ANALYSIS {
    return _renderer.load();
  }
  // The bytes from the record's clean-up state to the last field the frame without news reads.
  static constexpr std::size_t idleFrameSpan();

  // --- The frame without news reads only the record's clean-up state (the registration's last
  // field) and the five fields after it: declared together, 16 bytes on x86-64 and 12 on x86
  // (asserted within one cache line's length in the .cpp), so that the renderer's copies between
  // two frames leave the rest of the presenter cold.
  // The id, the callbacks' delegates and the registration record, owned from construction to the
  // clean-up and shared with the renderer library in between. The record's `window` is written
  // under _rendererLock by the UI thread, in updateWindow under a hold of the record, and cleared
  // by the clean-up; once the clean-up has begun (any thread) the UI thread does no more frame or
  // window work, and the record is freed by whichever of the two lets go of it last.
  PresenterRegistration _registration;
  // Created by the first frame with a presentation source.
  platform::runtime::Ref<platform::wpf::D3DImage> _d3DImage ORVEX_GUARDED_BY(_uiThread);
  // Raised by the surface callback after it stored the surface; lowered by the frame handler
  // before it reads the surface to attach, raised again when it attaches nothing.
  std::atomic<bool> _videoSurfaceUpdated{false};
  // Raised by the frame callback; lowered by the draw path before renderFrame.
  std::atomic<bool> _videoFrameReady{false};
  bool _renderError ORVEX_GUARDED_BY(_uiThread) = false;
  bool _errorSettingWindow ORVEX_GUARDED_BY(_uiThread) = true;

  // --- Written by the surface callback (renderer threads), read by the frame handler (UI
  // thread), under no lock. Sequentially consistent: a raised _videoSurfaceUpdated is seen with
  // the surface and size stored before it.
  // The address of the renderer's current IDirect3DSurface9; the presenter takes no reference.
  std::atomic<std::intptr_t> _surface{0};
  std::atomic<std::int32_t> _imageWidth{0};
  std::atomic<std::int32_t> _imageHeight{0};

  // --- Under _rendererLock: the presenter's only lock. Held by the UI thread across
  // renderFrame, setWindow and the image's Lock..Unlock span, and by the registration callback;
  // never by the surface and frame callbacks. Taken before the image's lock.
  // The renderer's interface as last announced; not owned. Written by the registration callback
  // and by the clean-up (which takes no lock); read unlocked by the frame handler's first test.
  std::atomic<IWindowsVideoControl*> _renderer ORVEX_GUARDED_BY(_rendererLock){nullptr};
  // (UI thread only, like the fields after the lock, but read by every drawn frame: here, beside
  // _renderer, so that a drawn frame finds them on a line it reads anyway.)
  const platform::runtime::Ref<platform::wpf::Image> _image;
  // The surface last attached as the image's back buffer.
  std::intptr_t _attachedSurface ORVEX_GUARDED_BY(_uiThread) = 0;
  NativeMemoryPressureHandle _memoryPressure ORVEX_GUARDED_BY(_uiThread);
  platform::runtime::Monitor _rendererLock;

  // --- UI thread only: the thread that made the presenter.
  orvex::base::ThreadChecker _uiThread;
  // Kept so that they can be removed again.
  platform::wpf::RoutedEventHandler _unloadedEventHandler ORVEX_GUARDED_BY(_uiThread);
  platform::wpf::EventHandler _renderingEventHandler ORVEX_GUARDED_BY(_uiThread);
  double _dpiX ORVEX_GUARDED_BY(_uiThread) = 96.0;
  double _dpiY ORVEX_GUARDED_BY(_uiThread) = 96.0;

  // Taken by constructors on any UI thread, in one atomic read-and-advance that also skips 0.
  static std::atomic<std::uint32_t> sNextId;
};

}  // namespace ORVEX::UI::WPF
