#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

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
#include "presenters/HandOverSlot.h"
#include "presenters/NativeMemoryPressure.h"

namespace ORVEX::UI::WPF {

// Tests and benchmarks only: reaches the id counter, the two locks and the frame handler. Each
// test or benchmark executable defines its own.
struct DXVAVideoControlTestAccess;

// Shows the renderer library's DXVA-HD output: an Image whose Source is a D3DImage fed with the
// newest surface that the renderer delivered. Registers itself with the renderer library on
// construction; on every composition frame it writes its window into the record, asks the
// renderer to render at the host Canvas's size in device pixels and carries the newest surface to
// the image. It owns one reference to each surface it takes into use and gives it back once.
// Internal to the library: the host control is its only user. Make it with New<>().
//
// Threads: the UI thread runs the constructor, frames and unloading; the renderer library's
// threads run the two callbacks (also the UI thread, from inside renderFrame); the finaliser
// thread, or whoever disposes, runs the clean-up.
//
// Locks: _rendererLock and _surfaceLock are re-entrant and never held together; the image's lock
// is taken only by frames, before _surfaceLock. Every wait is bounded: 16 ms in the registration
// callback and in unloading, 100 ms for each of a frame's three waits; the surface callback takes
// no lock. A registration callback or an unloading part whose wait runs out loses nothing: it
// leaves its value in a hand-over slot (or its work in a queued retry) that the lock's next
// holder takes up.
//
// Surfaces. The presenter holds one reference to each distinct surface in {pending, attached}:
// _newSurface, one atomic word, is the pending surface (the newest delivered, 0 allowed) and
// _currentSurface the attached one. Every delivery swaps its surface into the word in one atomic
// step, without a lock; the value it replaces was pending or attached and gets no release (a
// pending surface replaced before a frame attached it, or the same pointer delivered again). A
// frame reads the word once and attaches what it read, giving back the surface it replaces.
// Unloading publishes the surface the image still shows, swaps the closed marker into the word and
// gives back what it took out (unless that is the shown one), then the shown one. From then on a
// delivery that finds the marker brings a surface that no frame will attach: it gives it straight
// back, unless it is the shown surface, which the image keeps alive (so its address cannot belong
// to another surface) and whose reference went back at unloading. So after unloading every
// delivered surface is given back exactly once, except the shown one, whoever holds which lock and
// however many arrive; no decision compares against a surface that was already given back, and
// the callback neither waits nor allocates.
class DXVAVideoControl final : public platform::wpf::Image {
 public:
  // UI thread. Registers the presenter with the renderer library as its last step.
  DXVAVideoControl();

  // Any thread. The registration id, zero-extended.
  std::intptr_t Handle() const noexcept { return static_cast<std::intptr_t>(_id); }
  // Runs the clean-up now and suppresses finalisation; a second call does nothing. Frames that
  // still arrive afterwards do nothing.
  void Dispose();

 protected:
  ~DXVAVideoControl() override;
  // Finaliser thread: the clean-up.
  void Finalize() override;
  bool HasFinalizer() const noexcept override { return true; }

 private:
  friend struct DXVAVideoControlTestAccess;

  using IWindowsVideoControl = ORVEX::WindowsVideoControl::IWindowsVideoControl;
  using WindowsVideoControlDetails = ORVEX::WindowsVideoControl::WindowsVideoControlDetails;
  using HWND = ORVEX::WindowsVideoControl::HWND;

  // The delegates behind the record's native entry points. VideoFrameReady is declared only:
  // this presenter registers no frame-ready callback.
  using RegisterRenderParamsChanged =
      platform::runtime::UnmanagedDelegate<void(IWindowsVideoControl*)>;
  using VideoSurfaceUpdated =
      platform::runtime::UnmanagedDelegate<void(void*, std::uint32_t, std::uint32_t)>;
  using VideoFrameReady = platform::runtime::UnmanagedDelegate<void()>;

  // Takes the id before the base control is built.
  explicit DXVAVideoControl(std::uint32_t id);

  // Renderer threads (or the UI thread from inside renderFrame), through the record. Neither
  // allocates; the registration callback waits at most 16 ms, the surface callback not at all.
  void onRegisterRenderParamsChanged(IWindowsVideoControl* iVideoRenderWin);
  void onVideoSurfaceUpdated(void* surface, std::uint32_t width, std::uint32_t height);

  // UI thread.
  void onUnloaded(platform::runtime::Object* sender, const platform::wpf::RoutedEventArgs& e);
  void onRendering(platform::runtime::Object* sender, const platform::wpf::EventArgs& e);
  bool createImage();
  HWND windowHandle() const;
  void requestFrame(std::uint32_t width, std::uint32_t height) ORVEX_REQUIRES(_rendererLock);
  // Attaches a newly delivered surface; false when the image rejected it.
  bool changeSurface(std::uint32_t width, std::uint32_t height) ORVEX_REQUIRES(_surfaceLock);
  void logRejectedSurface(const char* message);
  // The parts of unloading that need a lock; each reports whether it had its lock in time.
  bool detachRenderer() ORVEX_EXCLUDES(_rendererLock);
  bool giveBackShownSurface() ORVEX_EXCLUDES(_surfaceLock);
  // Dispatcher work: the parts of unloading whose wait ran out, tried again.
  void finishUnloading();
  static const platform::wpf::TimeSpan& unloadingLockTimeout();

  // UI thread: makes sure one finishUnloading is queued on the dispatcher.
  void queueFinishUnloading();

  // Whoever takes _rendererLock takes up a renderer handed over while it was unavailable.
  void adoptHandedOverRenderer() ORVEX_REQUIRES(_rendererLock);
  // UI thread: the attached surface, which only the UI thread writes.
  std::intptr_t attachedSurface() const ORVEX_NO_THREAD_SAFETY_ANALYSIS;
  static void releaseSurface(std::intptr_t surface);
  // Marks the word closed: no surface address, since a COM object is aligned.
  static constexpr std::intptr_t kClosed = 1;

  // The renderer read without _rendererLock: for the frame's image-lock and surface lines, which
  // read it once each.
  IWindowsVideoControl* rendererForLog() const ORVEX_NO_THREAD_SAFETY_ANALYSIS;

  // The presenter's clean-up: clears the record, detaches the renderer from the window,
  // deregisters and frees the record, without any lock. Runs at most once, from Dispose() or the
  // finaliser; releases no surface.
  void cleanUp() ORVEX_NO_THREAD_SAFETY_ANALYSIS;
  // The clean-up's last steps, after any UI-thread work that held the record: the renderer's
  // detach and the removal from the library. On the clean-up's thread or the UI thread.
  void finishCleanUp() ORVEX_NO_THREAD_SAFETY_ANALYSIS;
  // Finaliser thread, after the clean-up: gives back the surfaces that unloading never gave back
  // (no Unloaded comes once the dispatcher has shut down). No lock: nothing else can reach an
  // unreachable, deregistered presenter.
  void giveBackSurfacesAtFinalisation() ORVEX_NO_THREAD_SAFETY_ANALYSIS;

  // Set once in the constructor; they live as long as the presenter, so their native entry
  // points stay valid for as long as the record holds them.
  std::optional<RegisterRenderParamsChanged> _fpRegisterRenderParamsChanged;
  std::optional<VideoSurfaceUpdated> _fpVideoSurfaceUpdated;
  std::optional<VideoFrameReady> _fpVideoFrameReady;  // never set
  // Kept so that the same instances can be removed again.
  platform::wpf::RoutedEventHandler _unloadedEventHandler;
  platform::wpf::EventHandler _renderingEventHandler;

  const std::uint32_t _id;

  // These are only set and read on the UI thread; the resolutions are fixed by the first frame
  // that finds a presentation source.
  double _dpiX = 96.0;
  double _dpiY = 96.0;
  platform::runtime::Ref<platform::wpf::D3DImage> _d3DImage;

  // The registration record, owned from construction to the clean-up and shared with the
  // renderer library in between, which reads it on its own threads: its fields are written with
  // single whole stores, under no lock. Every frame holds it from its start (and does nothing
  // once the clean-up has begun, on any thread); the record is freed by whichever of the clean-up
  // and a frame under way lets go of it last.
  ORVEX::WindowsVideoControl::RegistrationRecord _holder;

  // The renderer's interface as last handed over; not owned. Written under _rendererLock (and by
  // the clean-up, which takes no lock); read under it, except once each by the frame's two later
  // lines and by the clean-up. Atomic because of those unlocked reads.
  std::atomic<IWindowsVideoControl*> _renderer ORVEX_GUARDED_BY(_rendererLock){nullptr};

  platform::runtime::Monitor _rendererLock;
  platform::runtime::Monitor _surfaceLock;

  // IDirect3DSurface9 addresses (see Surfaces above). _newSurface: the pending surface, or kClosed
  // once unloading began; swapped by deliveries on any thread, read by frames, closed by
  // unloading. Sequentially consistent: a delivery that reads kClosed also reads the shown surface
  // that unloading published before closing. _currentSurface: the image's back buffer; written
  // only on the UI thread, by frames and by unloading, each under _surfaceLock.
  std::atomic<std::intptr_t> _newSurface{0};
  std::intptr_t _currentSurface ORVEX_GUARDED_BY(_surfaceLock) = 0;

  // UI thread only.
  NativeMemoryPressureHandle _memoryPressure;

  // A renderer whose callback could not get _rendererLock within 16 ms, waiting for the lock's
  // next holder; a newer one replaces it.
  HandOverSlot<IWindowsVideoControl*> _rendererHandOver;

  // Whether a finishUnloading is queued and not yet started; set by the UI thread, cleared by the
  // retry as it starts, so that one retry at a time is queued.
  std::atomic<bool> _finishUnloadingQueued{false};
  // The surface the image showed when unloading began (0 for none), written by unloading before
  // it closes _newSurface and read by deliveries that find it closed.
  std::atomic<std::intptr_t> _shownAtUnloading{0};
  // UI thread only: unloading still owes the renderer its line and setWindow(0), and the shown
  // surface its release.
  bool _rendererDetachPending = false;
  bool _shownGiveBackPending = false;

  // Taken by constructors on any UI thread, in one atomic read-and-advance that also skips 0.
  static std::atomic<std::uint32_t> sNextId;
};

}  // namespace ORVEX::UI::WPF
