#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "bridge/IWindowsVideoControl.h"
#include "renderer/ControlStats.h"
#include "renderer/EngineLog.h"
#include "renderer/Registrations.h"
#include "renderer/RenderDevice.h"
#include "renderer/SurfacePool.h"
#include "renderer/TestPattern.h"

namespace renderer {

using orvex::base::Mutex;
using orvex::base::MutexLock;

using ORVEX::WindowsVideoControl::HWND;
using ORVEX::WindowsVideoControl::IWindowsVideoControl;
using ORVEX::WindowsVideoControl::kDX9ExControlType;

// The sample engine's renderer for one registered control: the interface it hands the control,
// and a source thread that announces it and produces the stream's frames at the stream's rate.
// Towards a Direct3D 9Ex control (type 1) it renders into one render-target surface of its own,
// delivered once, signals every new frame, and draws the newest frame when asked to render.
// Towards a DXVA-HD control (type 4) it draws the newest frame, scaled to the size asked for,
// into a free surface of a small pool and hands that surface over with one reference. Every
// image it renders carries a TestPatternStamp in its top row's first pixels.
//
// Its surfaces come from the process's RenderDevice. When the platform removes that device, the
// renderFrame that finds out answers kErrorDeviceRemoved and lets the device and its surfaces go;
// the next renderFrame makes a new device and delivers a new surface with the newest frame drawn,
// as a real renderer recovers. A Direct3D 9Ex control's old render target is kept until its
// replacement has been delivered, since the control may still attach it until then.
//
// Threads: Start and Stop on any thread but the source thread; the interface's calls on any
// thread (renderFrame on the control's UI thread, from inside its frame while it holds its
// renderer lock). The source thread waits for nothing that a renderFrame caller may hold while
// it holds a lock that renderFrame takes, so that the control's lock and this renderer's locks
// cannot close a cycle.
class SampleRenderer final : public IWindowsVideoControl {
 public:
  struct Format {
    std::uint32_t width = 640;
    std::uint32_t height = 360;
    double framesPerSecond = 30;
  };

  // renderFrame's error codes.
  static constexpr std::int32_t kErrorNoWindow = 1;       // no window to render for
  static constexpr std::int32_t kErrorStopped = 2;        // the control has been removed
  static constexpr std::int32_t kErrorNoSurface = 3;      // a surface could not be locked
  static constexpr std::int32_t kErrorDeviceRemoved = 4;  // the device is gone; the next call
                                                          // makes a new one
  // Surfaces a DXVA-HD stream keeps: one shown, one handed over, one being drawn, one spare.
  static constexpr std::size_t kPoolCapacity = 4;

  SampleRenderer(std::uint32_t stream, const Registration& registration, Format format,
                 EngineLogSink sink);
  SampleRenderer(const SampleRenderer&) = delete;
  SampleRenderer& operator=(const SampleRenderer&) = delete;
  ~SampleRenderer();

  WindowsVideoControlDetails* Record() const noexcept { return record_; }

  // Starts the source thread; once only.
  void Start() ORVEX_EXCLUDES(lifeMutex_);
  // Stops the source thread, waits for it, and gives up the engine's surfaces; renderFrame
  // answers kErrorStopped from then on. With `withdraw`, first tells the still registered
  // control that this renderer is gone. Later calls do nothing.
  void Stop(bool withdraw) ORVEX_EXCLUDES(lifeMutex_);
  // Any thread, without waiting for a Stop in progress.
  bool Stopped() const noexcept { return stoppedFlag_.load(); }

  ControlStats Stats() const;
  // Time spent inside renderFrame so far; any thread, no lock.
  std::uint64_t RenderNanoseconds() const { return renderNanoseconds_.load(); }

  std::int32_t ORVEX_THISCALL setScreenSize(std::uint32_t width, std::uint32_t height) override;
  std::int32_t ORVEX_THISCALL setWindow(HWND window) override;
  std::int32_t ORVEX_THISCALL renderFrame(std::uint32_t width, std::uint32_t height) override;
  void ORVEX_CDECL log(std::int32_t level, const char* format, ...) override;

 private:
  // Source thread.
  void Run() ORVEX_EXCLUDES(renderMutex_, frameMutex_, wakeMutex_);
  void DeliverRenderTarget() ORVEX_EXCLUDES(renderMutex_);
  // Waits until `deadline` or until Stop; false once stopping.
  bool SleepUntil(std::chrono::steady_clock::time_point deadline) ORVEX_EXCLUDES(wakeMutex_);

  // renderFrame's two kinds; the DXVA-HD one delivers the surface it drew after unlocking.
  std::int32_t RenderIntoTarget() ORVEX_EXCLUDES(renderMutex_);
  std::int32_t RenderIntoPool(std::uint32_t width, std::uint32_t height)
      ORVEX_EXCLUDES(renderMutex_);
  // The window set with setWindow, else the one the control writes into its record.
  std::intptr_t Window() const;
  // The device to draw with, acquired on first use; null if none can be made.
  IDirect3DDevice9Ex* Device() ORVEX_REQUIRES(renderMutex_);
  // The device was found gone: lets it go with the pool's surfaces; the render target waits in
  // retiredTargets_ for its replacement.
  void LoseDevice() ORVEX_REQUIRES(renderMutex_);
  // A new render target for a Direct3D 9Ex control, no larger than the screen it was told of.
  RenderTarget MakeTarget(HRESULT* result) ORVEX_REQUIRES(renderMutex_);
  void ReleaseDeviceObjects() ORVEX_REQUIRES(renderMutex_);

  const std::uint32_t stream_;
  const std::uint32_t id_;
  const std::int32_t type_;
  WindowsVideoControlDetails* const record_;  // valid until the control's removal returns
  const Format format_;
  const TestPattern pattern_;
  const EngineLogSink sink_;

  // Start and Stop.
  mutable Mutex lifeMutex_;
  std::thread thread_ ORVEX_GUARDED_BY(lifeMutex_);
  bool stopped_ ORVEX_GUARDED_BY(lifeMutex_) = false;
  // stopped_ for readers that must not wait for Stop.
  std::atomic<bool> stoppedFlag_{false};

  // Stop wakes the sleeping source thread through these.
  Mutex wakeMutex_;
  std::condition_variable_any wake_;
  bool stopping_ ORVEX_GUARDED_BY(wakeMutex_) = false;

  // The frame being drawn: the source thread's alone.
  std::vector<std::uint32_t> drawing_;

  // What renderFrame draws into, and what it drew last. Taken by frames, by the source thread
  // to install the render target, and by Stop; never held while calling the control.
  Mutex renderMutex_;
  IDirect3DDevice9Ex* device_ ORVEX_GUARDED_BY(renderMutex_) = nullptr;
  RenderTarget renderTarget_ ORVEX_GUARDED_BY(renderMutex_);  // type 1
  // Type 1: render targets of a lost device, released once a replacement has been delivered.
  std::vector<RenderTarget> retiredTargets_ ORVEX_GUARDED_BY(renderMutex_);
  // Type 1: the render target must be made (anew) and delivered by the next renderFrame.
  bool replaceTarget_ ORVEX_GUARDED_BY(renderMutex_) = false;
  SurfacePool pool_ ORVEX_GUARDED_BY(renderMutex_){kPoolCapacity};  // type 4
  std::uint64_t renderedFrame_ ORVEX_GUARDED_BY(renderMutex_) = 0;
  std::uint32_t renderedWidth_ ORVEX_GUARDED_BY(renderMutex_) = 0;
  std::uint32_t renderedHeight_ ORVEX_GUARDED_BY(renderMutex_) = 0;
  bool retired_ ORVEX_GUARDED_BY(renderMutex_) = false;

  // The newest finished frame (number 0: none yet). The source thread holds the lock only to
  // swap buffers; renderFrame holds it while it copies the frame out, after renderMutex_.
  mutable Mutex frameMutex_ ORVEX_ACQUIRED_AFTER(renderMutex_);
  std::vector<std::uint32_t> newest_ ORVEX_GUARDED_BY(frameMutex_);
  std::uint64_t newestFrame_ ORVEX_GUARDED_BY(frameMutex_) = 0;
  // When the source thread finished it, steady_clock nanoseconds: the stamp's source time.
  std::int64_t newestFinished_ ORVEX_GUARDED_BY(frameMutex_) = 0;

  // What the control set; any thread.
  std::atomic<std::intptr_t> window_{0};
  std::atomic<std::uint32_t> screenWidth_{0};
  std::atomic<std::uint32_t> screenHeight_{0};

  // Counters, each read on its own for reports.
  std::atomic<std::uint64_t> framesProduced_{0};
  std::atomic<std::uint64_t> frameReadyCalls_{0};
  std::atomic<std::uint64_t> renderFrameCalls_{0};
  std::atomic<std::uint64_t> renderFrameFailures_{0};
  std::atomic<std::uint64_t> surfacesDelivered_{0};
  std::atomic<std::uint64_t> surfacesCreated_{0};
  std::atomic<std::uint64_t> framesWithoutFreeSurface_{0};
  std::atomic<std::uint64_t> devicesLost_{0};
  std::atomic<std::uint64_t> renderNanoseconds_{0};
  std::atomic<std::intptr_t> renderedWindow_{0};

  mutable Mutex logMutex_;
  std::map<std::int32_t, std::uint64_t> logLines_ ORVEX_GUARDED_BY(logMutex_);
};

}  // namespace renderer
