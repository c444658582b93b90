#pragma once

#include <array>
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
// is taken only by frames, before _surfaceLock. Every wait is bounded: 16 ms in the callbacks and
// in unloading, 100 ms for each of a frame's three waits. A callback or unloading whose wait runs
// out loses nothing: it leaves its value in a hand-over slot (or its work in a queued retry) that
// the lock's next holder takes up.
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

  // Renderer threads (or the UI thread from inside renderFrame), through the record. Each waits
  // at most 16 ms and allocates nothing.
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
  bool giveBackSurfaces() ORVEX_EXCLUDES(_surfaceLock);
  // Dispatcher work: the parts of unloading whose wait ran out, tried again.
  void finishUnloading();
  static const platform::wpf::TimeSpan& unloadingLockTimeout();

  // Any thread: makes sure a finishUnloading is queued on the UI dispatcher.
  void queueFinishUnloading();

  // Whoever takes a lock takes up what was handed over while it was unavailable.
  void adoptHandedOverRenderer() ORVEX_REQUIRES(_rendererLock);
  void adoptHandedOverSurface() ORVEX_REQUIRES(_surfaceLock);
  // After unloading: gives back every surface the fields hold and clears them.
  // `delivered`: a surface delivered after unloading by the caller, under the lock.
  void giveBackSurfacesIfUnloaded(std::intptr_t delivered = 0) ORVEX_REQUIRES(_surfaceLock);
  // Any thread: a surface delivered after unloading began, while _surfaceLock was not had.
  void putLateSurface(std::intptr_t surface);
  // Any thread, after unloading's give-back: whether a surface delivered since then is to be
  // given back (not 0, not the one the image shows, not the one that was pending).
  bool mayGiveBackAfterUnloading(std::intptr_t surface) const;
  static void releaseSurface(std::intptr_t surface);

  // The renderer read without _rendererLock: for the frame's image-lock and surface lines, which
  // read it once each.
  IWindowsVideoControl* rendererForLog() const ORVEX_NO_THREAD_SAFETY_ANALYSIS;

  // The presenter's clean-up: clears the record, detaches the renderer from the window,
  // deregisters and frees the record, without any lock. Runs at most once, from Dispose() or the
  // finaliser; releases no surface.
  void cleanUp() ORVEX_NO_THREAD_SAFETY_ANALYSIS;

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

  // IDirect3DSurface9 addresses. _newSurface: the newest delivered; _currentSurface: the image's
  // back buffer. While they are equal they share one reference.
  std::intptr_t _newSurface ORVEX_GUARDED_BY(_surfaceLock) = 0;
  std::intptr_t _currentSurface ORVEX_GUARDED_BY(_surfaceLock) = 0;

  // UI thread only.
  NativeMemoryPressureHandle _memoryPressure;

  // Values whose callback could not get its lock within 16 ms, waiting for the lock's next
  // holder. A value replaced here before being taken up counts as a pending surface replaced by a
  // later delivery: it gets no release, as in _newSurface. Deliveries after unloading began do not
  // come here (only one that read the flag just before unloading set it), so what waits in the
  // surface slot then is the pending surface that unloading owes a release.
  HandOverSlot<IWindowsVideoControl*> _rendererHandOver;
  HandOverSlot<std::intptr_t> _surfaceHandOver;
  // Surfaces delivered after unloading began while unloading's give-back still waited for
  // _surfaceLock, each with its reference: given back by that give-back. Past their number, the
  // newest replaces one that then gets no release, as a replaced pending surface.
  static constexpr std::size_t kLateSurfaceSlots = 4;
  std::array<HandOverSlot<std::intptr_t>, kLateSurfaceSlots> _lateSurfaceHandOvers;

  // Set by unloading before it takes a lock (UI thread), read by every holder of _surfaceLock and
  // by a surface callback whose wait ran out. Sequentially consistent: against the hand-over
  // slot's exchange it makes sure that either the callback sees the flag and queues a retry, or
  // unloading (or its retry) finds the callback's surface in the slot.
  std::atomic<bool> _unloaded{false};
  // Whether a finishUnloading is queued and not yet started; set by any thread, cleared by the
  // retry as it starts. Sequentially consistent, with the slot's exchange as above.
  std::atomic<bool> _finishUnloadingQueued{false};
  // Unloading's give-back, done once by the first holder of _surfaceLock after unloading: the
  // surface the image still shows and the one that was pending then, whose references it gave
  // back, and whether it has happened. Written once under _surfaceLock before the flag; read
  // also by a surface callback whose wait ran out, hence atomic (sequentially consistent: a set
  // flag is seen with both surfaces).
  std::atomic<std::intptr_t> _shownAtUnloading{0};
  std::atomic<std::intptr_t> _pendingAtUnloading{0};
  std::atomic<bool> _surfacesGivenBack{false};
  // UI thread only: unloading still owes the renderer its line and setWindow(0).
  bool _rendererDetachPending = false;

  // Taken by constructors on any UI thread, in one atomic read-and-advance that also skips 0.
  static std::atomic<std::uint32_t> sNextId;
};

}  // namespace ORVEX::UI::WPF
