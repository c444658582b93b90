/*
 * Runs one stream as a producer and a consumer that meet in a single newest-frame slot. The source
 * thread draws into a private buffer and swaps it into the slot, so a frame nobody asked for is
 * simply overwritten. renderFrame, called by the control, copies the slot into a Direct3D surface,
 * either the one lasting render target or a pool surface, and skips the work when nothing has
 * changed. Locks nest as renderMutex_, then frameMutex_, and both are let go before the control is
 * called. Stop ends the source thread first and only then releases the surfaces and the device.
 */
#include "renderer/SampleRenderer.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "renderer/FormatLine.h"
#include "renderer/RecordCalls.h"
#include "renderer/ScaleToFit.h"
#include "renderer/TestPatternStamp.h"

namespace renderer {

namespace {

using Clock = std::chrono::steady_clock;

// Draws `frame` (width x height, rows packed) into `surface`, scaled to fit it, and stamps the
// result: the stamp goes on after scaling, so that it survives any size. The lock's result.
HRESULT DrawInto(const RenderTarget& target, const std::vector<std::uint32_t>& frame,
                 std::uint32_t width, std::uint32_t height, const TestPatternStamp& stamp) {
  // ScaleToFit takes its row step in pixels while the lock gives bytes: a pitch of 2560 becomes
  // 640. When the lock fails, the surface is left as it was and the caller decides whether the
  // device is gone.
  D3DLOCKED_RECT locked{};
  const HRESULT result = target.surface->LockRect(&locked, nullptr, 0);
  if (FAILED(result))
    return result;
  auto* pixels = static_cast<std::uint32_t*>(locked.pBits);
  const std::size_t pitch = static_cast<std::size_t>(locked.Pitch) / sizeof(std::uint32_t);
  ScaleToFit(frame.data(), width, height, pixels, target.width, target.height, pitch);
  TestPatternStamp::Write(stamp, pixels, target.width);
  target.surface->UnlockRect();
  return S_OK;
}

}  // namespace

// Reads the control's type once, so the record must be valid here; later choices use the copy. The
// pixel count is multiplied as size_t, not in 32 bits. Both frame buffers get the same size, since
// Run swaps them instead of copying.
SampleRenderer::SampleRenderer(std::uint32_t stream, const Registration& registration,
                               Format format, EngineLogSink sink)
    : stream_(stream),
      id_(registration.id),
      type_(ORVEX::WindowsVideoControl::LoadField(registration.record->type)),
      record_(registration.record),
      format_(format),
      pattern_(stream, format.width, format.height),
      sink_(std::move(sink)),
      drawing_(std::size_t{format.width} * format.height) {
  orvex::base::MutexLock lock(frameMutex_);
  newest_.resize(drawing_.size());
}

SampleRenderer::~SampleRenderer() {
  Stop(false);
}

// Under lifeMutex_, so it cannot cross a Stop. Once stopped, a renderer never starts again.
void SampleRenderer::Start() {
  orvex::base::MutexLock lock(lifeMutex_);
  if (thread_.joinable() || stopped_)
    return;
  thread_ = std::thread([this] { Run(); });
}

// Holds lifeMutex_ through the join, so a second caller returns only when the first has finished.
// It must not run on the source thread, which would then join itself.
void SampleRenderer::Stop(bool withdraw) {
  orvex::base::MutexLock lock(lifeMutex_);
  if (stopped_)
    return;
  {
    // Set under the lock that SleepUntil checks it with; otherwise the source thread could miss
    // the wake-up between its check and its wait.
    orvex::base::MutexLock wake(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable())
    thread_.join();
  // Only after the join: the source thread registers this renderer in Run, and that call must not
  // come after the withdrawal.
  if (withdraw)
    CallRegisterRenderParamsChanged(record_, nullptr);
  {
    // Waits for a renderFrame that is using the surfaces. Later ones see retired_ before they
    // touch the record, the device or a surface.
    orvex::base::MutexLock render(renderMutex_);
    retired_ = true;
    ReleaseDeviceObjects();
  }
  stopped_ = true;
  stoppedFlag_.store(true);
}

// Registers with the control, announces the render target for type 1, then produces frames until
// SleepUntil reports a stop. The rate must be above zero, as the period is its inverse: 25 frames
// per second give 40 ms.
void SampleRenderer::Run() {
  // A control whose clean-up has begun has cleared its callbacks: nothing to do until Stop.
  if (CallRegisterRenderParamsChanged(record_, this) && type_ == kDX9ExControlType)
    DeliverRenderTarget();

  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / format_.framesPerSecond));
  auto next = Clock::now();
  // Numbers start at 1 because 0 in newestFrame_ means that there is no frame yet.
  for (std::uint64_t frame = 1;; ++frame) {
    // Drawn without a lock, since no other thread touches drawing_; renderFrame is held up only by
    // the swap below.
    pattern_.Draw(frame, drawing_.data(), format_.width);
    const std::int64_t finished =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    {
      orvex::base::MutexLock lock(frameMutex_);
      newest_.swap(drawing_);
      newestFrame_ = frame;
      newestFinished_ = finished;
    }
    // The frame is already in place and frameMutex_ is free, so a renderFrame prompted by the
    // signal below finds it.
    framesProduced_.fetch_add(1);
    if (type_ == kDX9ExControlType && CallVideoFrameReady(record_))
      frameReadyCalls_.fetch_add(1);

    next += period;
    // A stream that fell behind (a stalled machine) resumes its pace instead of bursting.
    const auto now = Clock::now();
    // Less than a period of delay is caught up, more is dropped. With a 40 ms period and the next
    // frame due at 140, waking at 150 keeps 140 and draws at once, while waking at 200 moves the
    // schedule to 200.
    if (next + period < now)
      next = now;
    if (!SleepUntil(next))
      return;
  }
}

// A failed Acquire leaves device_ null, so the next call tries again.
IDirect3DDevice9Ex* SampleRenderer::Device() {
  if (device_ == nullptr)
    device_ = RenderDevice::Acquire();
  return device_;
}

void SampleRenderer::LoseDevice() {
  // Retired while this renderer's reference still holds the device, so its address cannot yet
  // belong to a newer one. Release then finds it is no longer the current device and drops just
  // this reference.
  RenderDevice::Retire(device_);
  RenderDevice::Release(device_);
  device_ = nullptr;
  pool_.Clear();
  if (renderTarget_) {
    retiredTargets_.push_back(renderTarget_);
    renderTarget_ = {};
    replaceTarget_ = true;
  }
  // No frame has this number, so the newest frame counts as undrawn and goes into the next surface
  // even if the old one already showed it.
  renderedFrame_ = 0;
  devicesLost_.fetch_add(1);
}

// Surfaces go before the device reference. Everything is reset to empty, and Stop sets retired_
// first so that nothing is made again.
void SampleRenderer::ReleaseDeviceObjects() {
  if (renderTarget_) {
    renderTarget_.surface->Release();
    renderTarget_ = {};
  }
  for (const RenderTarget& target : retiredTargets_)
    target.surface->Release();
  retiredTargets_.clear();
  pool_.Clear();
  RenderDevice::Release(device_);
  device_ = nullptr;
}

RenderTarget SampleRenderer::MakeTarget(HRESULT* result) {
  // A renderer makes no render target larger than the screen it was told of.
  std::uint32_t width = format_.width;
  std::uint32_t height = format_.height;
  const std::uint32_t screenWidth = screenWidth_.load();
  const std::uint32_t screenHeight = screenHeight_.load();
  // The limit applies only once both screen sizes are known. It keeps the proportions: 640 x 360
  // on a 320 x 240 screen gives a fit of min(0.5, 0.67), so 320 x 180. The floor of 1 keeps a very
  // flat picture from rounding down to 0.
  if (screenWidth > 0 && screenHeight > 0 && (width > screenWidth || height > screenHeight)) {
    const double fit = std::min(static_cast<double>(screenWidth) / width,
                                static_cast<double>(screenHeight) / height);
    width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(width * fit));
    height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(height * fit));
  }
  return CreateRenderTarget(Device(), width, height, 0xFF000000u, result);
}

void SampleRenderer::DeliverRenderTarget() {
  RenderTarget target;
  {
    orvex::base::MutexLock lock(renderMutex_);
    // Does nothing if a target exists or if a replacement is already left to renderFrame, so that
    // only one of the two delivers.
    if (retired_ || renderTarget_ || replaceTarget_)
      return;
    HRESULT result = S_OK;
    target = MakeTarget(&result);
    if (!target) {
      // A device lost already: the first renderFrame makes it anew. Otherwise nothing to
      // announce: the stream shows nothing.
      if (RenderDevice::IsGone(result)) {
        LoseDevice();
        // LoseDevice asks for a replacement only when there was a target to replace; here there
        // was none yet, so it is requested by hand.
        replaceTarget_ = true;
      }
      return;
    }
    // Stored before the control hears of it, so a renderFrame that follows the announcement has
    // something to draw into.
    renderTarget_ = target;
  }
  surfacesCreated_.fetch_add(1);
  // The control borrows the surface: no reference goes with it. Stop releases it only after
  // this thread has ended, so the pointer stays good throughout the call.
  if (CallVideoSurfaceUpdated(record_, target.surface, static_cast<std::int32_t>(target.width),
                              static_cast<std::int32_t>(target.height))) {
    surfacesDelivered_.fetch_add(1);
  }
}

// The loop absorbs spurious wake-ups. A deadline already past returns at once, and a stop gives
// false even then.
bool SampleRenderer::SleepUntil(Clock::time_point deadline) {
  orvex::base::MutexLock lock(wakeMutex_);
  while (!stopping_ && Clock::now() < deadline)
    wake_.wait_until(wakeMutex_, deadline);
  return !stopping_;
}

// Setting a null window therefore goes back to the record's own.
std::intptr_t SampleRenderer::Window() const {
  const std::intptr_t window = window_.load();
  return window != 0 ? window : RecordWindow(record_);
}

// Read when the next render target is made; one that exists keeps its size. A zero in either value
// lifts the limit.
std::int32_t SampleRenderer::setScreenSize(std::uint32_t width, std::uint32_t height) {
  screenWidth_.store(width);
  screenHeight_.store(height);
  return 0;
}

std::int32_t SampleRenderer::setWindow(HWND window) {
  window_.store(reinterpret_cast<std::intptr_t>(window));
  return 0;
}

// Any nonzero result counts as a failure, including a call after Stop; having nothing new to draw
// is 0 and does not. The time covers waiting for locks and the delivery call to the control.
std::int32_t SampleRenderer::renderFrame(std::uint32_t width, std::uint32_t height) {
  const auto start = Clock::now();
  renderFrameCalls_.fetch_add(1);
  const std::int32_t result =
      type_ == kDX9ExControlType ? RenderIntoTarget() : RenderIntoPool(width, height);
  if (result != 0)
    renderFrameFailures_.fetch_add(1);
  renderNanoseconds_.fetch_add(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()));
  return result;
}

// Normally draws the newest frame into the existing target without delivering again, because the
// control already has that surface. Only when replaceTarget_ is set does it make, fill and deliver
// a new one.
std::int32_t SampleRenderer::RenderIntoTarget() {
  RenderTarget replacement;
  std::vector<RenderTarget> replaced;
  {
    orvex::base::MutexLock render(renderMutex_);
    // Checked before Window(), which may read the record, and that is valid only until the
    // control's removal returns.
    if (retired_)
      return kErrorStopped;
    const std::intptr_t window = Window();
    if (window == 0)
      return kErrorNoWindow;
    renderedWindow_.store(window);
    if (!replaceTarget_) {
      if (!renderTarget_)
        return 0;  // not announced yet: nothing to render into
      orvex::base::MutexLock frame(frameMutex_);
      if (newestFrame_ == 0 || newestFrame_ == renderedFrame_)
        return 0;
      const HRESULT drawn = DrawInto(renderTarget_, newest_, format_.width, format_.height,
                                     {newestFrame_, newestFinished_});
      if (RenderDevice::IsGone(drawn)) {
        LoseDevice();
        return kErrorDeviceRemoved;
      }
      if (FAILED(drawn))
        return kErrorNoSurface;
      renderedFrame_ = newestFrame_;
      return 0;
    }
    // After a lost device: a new one, a new render target with the newest frame in it.
    HRESULT made = S_OK;
    replacement = MakeTarget(&made);
    // replaceTarget_ stays set on either failure, so the next call tries again.
    if (!replacement) {
      if (RenderDevice::IsGone(made)) {
        LoseDevice();
        return kErrorDeviceRemoved;
      }
      return kErrorNoSurface;
    }
    surfacesCreated_.fetch_add(1);
    {
      // A failed draw does not stop the delivery: the black target goes out and renderedFrame_
      // stays 0, so the next call draws into it.
      orvex::base::MutexLock frame(frameMutex_);
      if (newestFrame_ != 0 &&
          SUCCEEDED(DrawInto(replacement, newest_, format_.width, format_.height,
                             {newestFrame_, newestFinished_}))) {
        renderedFrame_ = newestFrame_;
      }
    }
    renderTarget_ = replacement;
    replaceTarget_ = false;
    // Moved into a local so that they can be released after the delivery, without the lock and
    // without Stop releasing them too.
    replaced.swap(retiredTargets_);
  }
  // Delivered without this renderer's locks, as the source thread does; the control reads its
  // surface only after renderFrame returns, so nothing attaches the old targets after it.
  if (CallVideoSurfaceUpdated(record_, replacement.surface,
                              static_cast<std::int32_t>(replacement.width),
                              static_cast<std::int32_t>(replacement.height))) {
    surfacesDelivered_.fetch_add(1);
  }
  for (const RenderTarget& target : replaced)
    target.surface->Release();
  return 0;
}

// Each new picture goes out in a surface of its own, so unlike RenderIntoTarget this delivers on
// every successful draw.
std::int32_t SampleRenderer::RenderIntoPool(std::uint32_t width, std::uint32_t height) {
  RenderTarget surface;
  {
    orvex::base::MutexLock render(renderMutex_);
    if (retired_)
      return kErrorStopped;
    const std::intptr_t window = Window();
    if (window == 0)
      return kErrorNoWindow;
    renderedWindow_.store(window);
    if (width == 0 || height == 0)
      return 0;  // nowhere to show a picture
    std::uint64_t frame;
    {
      orvex::base::MutexLock lock(frameMutex_);
      frame = newestFrame_;
    }
    // The size counts as well: going from 640 x 360 to 800 x 450 redraws frame 12 even if it is
    // still the newest.
    if (frame == 0 ||
        (frame == renderedFrame_ && width == renderedWidth_ && height == renderedHeight_)) {
      return 0;  // the control already has this picture
    }
    // The pool reports a running total, so the difference is what this call made: 2 before and 3
    // after adds 1. renderMutex_ keeps other calls out in between.
    const std::uint64_t createdBefore = pool_.CreatedCount();
    HRESULT made = S_OK;
    surface = pool_.Acquire(Device(), width, height, &made);
    surfacesCreated_.fetch_add(pool_.CreatedCount() - createdBefore);
    if (RenderDevice::IsGone(made)) {
      LoseDevice();
      return kErrorDeviceRemoved;
    }
    // The frame is skipped without an error. renderedFrame_ is unchanged, so the next call tries
    // again.
    if (!surface) {
      framesWithoutFreeSurface_.fetch_add(1);
      return 0;
    }
    {
      orvex::base::MutexLock lock(frameMutex_);
      const HRESULT drawn = DrawInto(surface, newest_, format_.width, format_.height,
                                     {newestFrame_, newestFinished_});
      if (RenderDevice::IsGone(drawn)) {
        LoseDevice();
        return kErrorDeviceRemoved;
      }
      if (FAILED(drawn))
        return kErrorNoSurface;
      // Not `frame`: frameMutex_ was free in the meantime, so the source thread may have gone from
      // 7 to 8, and 8 is what was drawn.
      renderedFrame_ = newestFrame_;
    }
    renderedWidth_ = width;
    renderedHeight_ = height;
    // The reference that becomes the control's; until it gives it back the pool skips this one.
    surface.surface->AddRef();
  }
  // Delivered without this renderer's locks: the control takes a lock of its own to store it.
  if (CallVideoSurfaceUpdated(record_, surface.surface, static_cast<std::int32_t>(width),
                              static_cast<std::int32_t>(height))) {
    surfacesDelivered_.fetch_add(1);
  } else {
    // Takes back the reference added above; without this the pool would count the surface as in
    // use for good.
    surface.surface->Release();  // the control's clean-up has begun: nobody to take it
  }
  return 0;
}

// The text is formatted before va_end, while the arguments are still valid. The sink runs outside
// logMutex_, so it may itself log or ask for Stats.
void SampleRenderer::log(std::int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  EngineLogLine line{stream_, type_, id_, level, FormatLine(format, args)};
  va_end(args);
  {
    orvex::base::MutexLock lock(logMutex_);
    ++logLines_[level];
  }
  if (sink_)
    sink_(line);
}

// Takes neither lifeMutex_ nor renderMutex_, so a report waits for no join or frame. The counters
// are read one by one and may belong to slightly different moments.
ControlStats SampleRenderer::Stats() const {
  ControlStats stats;
  stats.stream = stream_;
  stats.controlType = type_;
  stats.controlId = id_;
  stats.streamWidth = format_.width;
  stats.streamHeight = format_.height;
  stats.framesPerSecond = format_.framesPerSecond;
  stats.framesProduced = framesProduced_.load();
  stats.frameReadyCalls = frameReadyCalls_.load();
  stats.renderFrameCalls = renderFrameCalls_.load();
  stats.renderFrameFailures = renderFrameFailures_.load();
  stats.surfacesDelivered = surfacesDelivered_.load();
  stats.surfacesCreated = surfacesCreated_.load();
  stats.framesWithoutFreeSurface = framesWithoutFreeSurface_.load();
  stats.devicesLost = devicesLost_.load();
  stats.renderNanoseconds = renderNanoseconds_.load();
  stats.window = renderedWindow_.load();
  stats.screenWidth = screenWidth_.load();
  stats.screenHeight = screenHeight_.load();
  stats.removed = Stopped();
  orvex::base::MutexLock lock(logMutex_);
  stats.logLinesByLevel.assign(logLines_.begin(), logLines_.end());
  return stats;
}

}  // namespace renderer
