#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "bridge/IWindowsVideoControl.h"
#include "bridge/WindowsVideoControlDetails.h"
#include "platform/d3d9/IDirect3DDevice9Ex.h"
#include "renderer/RenderTarget.h"

namespace renderer {

using orvex::base::Mutex;
using orvex::base::MutexLock;

using ORVEX::WindowsVideoControl::HWND;
using ORVEX::WindowsVideoControl::IWindowsVideoControl;
using ORVEX::WindowsVideoControl::WindowsVideoControlDetails;

// A renderer interface for tests: answers each call from a script, records every call in order
// with its arguments and thread, and keeps every log call's level, format and arguments along
// with the line as log would print it. Thread-safe.
class ScriptableRenderer final : public IWindowsVideoControl {
 public:
  enum class Op : std::uint8_t { kSetScreenSize, kSetWindow, kRenderFrame, kLog };

  struct Call {
    Op op;
    std::uint32_t width = 0;  // setScreenSize, renderFrame
    std::uint32_t height = 0;
    std::intptr_t window = 0;  // setWindow
    // log: the level as passed, the format exactly as passed, each argument printed by its own
    // conversion (FormatArguments), and the line as log prints it. Together they tell how a
    // line was handed over: as a format with its arguments, or as a finished line alone.
    std::int32_t level = 0;
    std::string format;
    std::vector<std::string> arguments;
    std::string text;
    std::int32_t result = 0;
    std::thread::id thread;
    // What the call probe said about the caller at the moment of the call (false without one).
    bool rendererLockHeld = false;
    bool imageLocked = false;
  };
  // The caller's state at a call, as the test's probe finds it on the calling thread.
  struct CallerState {
    bool rendererLockHeld = false;
    bool imageLocked = false;
  };

  // What renderFrame answers when it found its device removed (whatever the script says).
  static constexpr std::int32_t kErrorDeviceRemoved = 4;

  ScriptableRenderer() = default;
  ScriptableRenderer(const ScriptableRenderer&) = delete;
  ScriptableRenderer& operator=(const ScriptableRenderer&) = delete;
  ~ScriptableRenderer();

  std::int32_t ORVEX_THISCALL setScreenSize(std::uint32_t width, std::uint32_t height) override;
  std::int32_t ORVEX_THISCALL setWindow(HWND window) override;
  std::int32_t ORVEX_THISCALL renderFrame(std::uint32_t width, std::uint32_t height) override;
  void ORVEX_CDECL log(std::int32_t level, const char* format, ...) override;

  // The script: results handed out in turn for `op`, then `otherwise` for every later call.
  void SetResults(Op op, std::vector<std::int32_t> results, std::int32_t otherwise = 0);
  // Runs inside renderFrame on the calling thread, after the call is recorded and before it
  // answers, without the renderer's lock held (the hook may call back into this renderer).
  void OnRenderFrame(std::function<void(std::uint32_t width, std::uint32_t height)> hook);
  // Runs at the start of every interface call on the calling thread, without the renderer's lock
  // held; what it answers is recorded with the call.
  void SetCallProbe(std::function<CallerState(Op op)> probe);

  std::vector<Call> Calls() const;
  std::vector<Call> Calls(Op op) const;
  std::size_t CallCount(Op op) const;
  // The formatted log lines, in order.
  std::vector<std::string> LogLines() const;
  std::vector<std::string> LogLines(std::int32_t level) const;
  void ClearCalls();
  // Surfaces of its own, as a renderer makes them: from now on every renderFrame draws into a
  // render target of RenderDevice's device and delivers it through `record`'s surface callback,
  // after the call is recorded. With `lent` (towards a Direct3D 9Ex control) one render target
  // is lent, delivered once and filled anew by each renderFrame; otherwise (DXVA-HD) each
  // renderFrame delivers a new surface with a reference that becomes the control's, and keeps
  // one of its own, as a renderer's pool does: a control gives back no surface that a later one
  // replaced before it was shown. ReleaseUnusedSurfaces gives back its own references to those
  // that nobody else holds (each renderFrame does too). The n-th
  // surface filled is filled with 0xFF000000 | n. A renderFrame that finds the device removed
  // answers kErrorDeviceRemoved, whatever the script says, and lets it go; the next one makes a
  // new device and delivers a new surface, and a lent target of the old device is released once
  // its replacement has been delivered. Before the renderer's first renderFrame.
  void DeliverSurfaces(WindowsVideoControlDetails* record, bool lent, std::uint32_t width,
                       std::uint32_t height) ORVEX_EXCLUDES(surfaceMutex_);
  // The surface delivered last and its fill, the fill of the surface filled last, and how often
  // the device was found removed.
  IDirect3DSurface9* LastDelivered() const ORVEX_EXCLUDES(surfaceMutex_);
  std::uint32_t LastFill() const ORVEX_EXCLUDES(surfaceMutex_);
  std::uint64_t DevicesLost() const ORVEX_EXCLUDES(surfaceMutex_);
  // How many it gave back.
  std::size_t ReleaseUnusedSurfaces() ORVEX_EXCLUDES(surfaceMutex_);

  // With recording off, calls are only counted and answered (no allocation, log formats
  // nothing), for benchmarks. CallCount counts every call either way.
  void SetRecording(bool on);

 private:
  using RenderHook = std::function<void(std::uint32_t, std::uint32_t)>;
  static constexpr std::size_t kOps = 4;

  using CallProbe = std::function<CallerState(Op)>;
  CallerState Probe(Op op) ORVEX_EXCLUDES(mutex_);
  std::int32_t Answer(Op op) ORVEX_REQUIRES(mutex_);
  void Record(Call call) ORVEX_EXCLUDES(mutex_);
  // Counts the call; with recording on, returns true and the caller records it.
  bool Count(Op op) ORVEX_REQUIRES(mutex_);
  // renderFrame's surface work: kErrorDeviceRemoved when it found the device removed, else 0.
  std::int32_t RenderSurface() ORVEX_EXCLUDES(surfaceMutex_);
  void LoseDevice() ORVEX_REQUIRES(surfaceMutex_);
  std::size_t ReleaseUnused() ORVEX_REQUIRES(surfaceMutex_);

  mutable Mutex mutex_;
  bool recording_ ORVEX_GUARDED_BY(mutex_) = true;
  // The script per op: results_[op] handed out from nextResult_[op] on, then otherwise_[op].
  std::vector<std::int32_t> results_[kOps] ORVEX_GUARDED_BY(mutex_);
  std::size_t nextResult_[kOps] ORVEX_GUARDED_BY(mutex_) = {};
  std::int32_t otherwise_[kOps] ORVEX_GUARDED_BY(mutex_) = {};
  // Shared so that renderFrame can take it and run it outside the lock without copying it.
  std::shared_ptr<const RenderHook> renderHook_ ORVEX_GUARDED_BY(mutex_);
  std::shared_ptr<const CallProbe> probe_ ORVEX_GUARDED_BY(mutex_);
  std::vector<Call> calls_ ORVEX_GUARDED_BY(mutex_);
  std::size_t counts_[kOps] ORVEX_GUARDED_BY(mutex_) = {};

  // The surfaces of DeliverSurfaces. Taken by renderFrame, never while calling the control.
  mutable Mutex surfaceMutex_;
  // Whether DeliverSurfaces was called: a renderFrame without surfaces takes no lock for them.
  std::atomic<bool> surfacesOn_{false};
  WindowsVideoControlDetails* record_ ORVEX_GUARDED_BY(surfaceMutex_) = nullptr;
  bool lent_ ORVEX_GUARDED_BY(surfaceMutex_) = false;
  std::uint32_t width_ ORVEX_GUARDED_BY(surfaceMutex_) = 0;
  std::uint32_t height_ ORVEX_GUARDED_BY(surfaceMutex_) = 0;
  IDirect3DDevice9Ex* device_ ORVEX_GUARDED_BY(surfaceMutex_) = nullptr;
  RenderTarget target_ ORVEX_GUARDED_BY(surfaceMutex_);                // lent: the one delivered
  std::vector<RenderTarget> retired_ ORVEX_GUARDED_BY(surfaceMutex_);  // lent, of lost devices
  // Not lent: every surface delivered that others may still hold, with a reference of its own.
  std::vector<IDirect3DSurface9*> delivered_ ORVEX_GUARDED_BY(surfaceMutex_);
  IDirect3DSurface9* lastDelivered_ ORVEX_GUARDED_BY(surfaceMutex_) = nullptr;
  // The surface delivered last belongs to a device found gone: replace it, do not draw into it.
  bool lastDeliveredLost_ ORVEX_GUARDED_BY(surfaceMutex_) = false;
  std::uint32_t fills_ ORVEX_GUARDED_BY(surfaceMutex_) = 0;
  std::uint64_t devicesLost_ ORVEX_GUARDED_BY(surfaceMutex_) = 0;
};

}  // namespace renderer
