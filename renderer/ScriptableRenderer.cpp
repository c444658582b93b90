/*
 * Answers interface calls from a script and keeps a record of them, and can also draw plain fills
 * into Direct3D 9 surfaces and deliver them to a control. Each entry point runs the probe first,
 * then takes mutex_ for counting and recording; renderFrame goes on to its hook and to
 * RenderSurface, whose state sits under the separate surfaceMutex_. Probe, hook and delivery run
 * with neither lock held. Surface references are counted by hand: a lent target keeps its creation
 * reference here, while a surface given away gets a second one for delivered_.
 */
#include "renderer/ScriptableRenderer.h"

#include "renderer/FormatLine.h"
#include "renderer/RecordCalls.h"
#include "renderer/RenderDevice.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace renderer {

namespace {

// The value indexes the per-op arrays, whose length is kOps: a new Op needs kOps raised with it.
constexpr std::size_t Index(ScriptableRenderer::Op op) {
  return static_cast<std::size_t>(op);
}

// Takes the thread id itself, so it must run on the thread that made the call.
ScriptableRenderer::Call MakeCall(ScriptableRenderer::Op op, std::int32_t result,
                                  ScriptableRenderer::CallerState caller) {
  ScriptableRenderer::Call call;
  call.op = op;
  call.result = result;
  call.thread = std::this_thread::get_id();
  call.rendererLockHeld = caller.rendererLockHeld;
  call.imageLocked = caller.imageLocked;
  return call;
}

}  // namespace

std::int32_t ScriptableRenderer::setScreenSize(std::uint32_t width, std::uint32_t height) {
  // Probe locks mutex_ itself, so it has to finish before the lock below is taken.
  const CallerState caller = Probe(Op::kSetScreenSize);
  orvex::base::MutexLock lock(mutex_);
  // The scripted result is used up even with recording off; only the Call entry is skipped then.
  const std::int32_t result = Answer(Op::kSetScreenSize);
  if (Count(Op::kSetScreenSize)) {
    Call call = MakeCall(Op::kSetScreenSize, result, caller);
    call.width = width;
    call.height = height;
    calls_.push_back(std::move(call));
  }
  return result;
}

std::int32_t ScriptableRenderer::setWindow(HWND window) {
  const CallerState caller = Probe(Op::kSetWindow);
  orvex::base::MutexLock lock(mutex_);
  const std::int32_t result = Answer(Op::kSetWindow);
  if (Count(Op::kSetWindow)) {
    Call call = MakeCall(Op::kSetWindow, result, caller);
    call.window = reinterpret_cast<std::intptr_t>(window);
    calls_.push_back(std::move(call));
  }
  return result;
}

std::int32_t ScriptableRenderer::renderFrame(std::uint32_t width, std::uint32_t height) {
  const CallerState caller = Probe(Op::kRenderFrame);
  std::shared_ptr<const RenderHook> hook;
  std::int32_t result;
  {
    orvex::base::MutexLock lock(mutex_);
    result = Answer(Op::kRenderFrame);
    if (Count(Op::kRenderFrame)) {
      Call call = MakeCall(Op::kRenderFrame, result, caller);
      call.width = width;
      call.height = height;
      calls_.push_back(std::move(call));
    }
    // Sharing ownership keeps this hook alive while it runs, even if OnRenderFrame replaces it
    // meanwhile.
    hook = renderHook_;
  }
  // The second test covers an empty std::function handed to OnRenderFrame, which would throw if
  // called.
  if (hook && *hook)
    (*hook)(width, height);
  const std::int32_t surfaceResult = RenderSurface();
  // A lost device outranks the script, but the call was recorded earlier with the scripted result:
  // with 0 scripted, renderFrame returns 4 while Calls() shows 0.
  return surfaceResult != 0 ? surfaceResult : result;
}

// Gives up only this renderer's own references, so surfaces that others still hold live on.
// lastDelivered_ is not released, as it is a plain pointer without a reference of its own.
ScriptableRenderer::~ScriptableRenderer() {
  orvex::base::MutexLock lock(surfaceMutex_);
  if (target_)
    target_.surface->Release();
  for (const RenderTarget& target : retired_)
    target.surface->Release();
  for (IDirect3DSurface9* surface : delivered_)
    surface->Release();
  RenderDevice::Release(device_);
}

std::size_t ScriptableRenderer::ReleaseUnusedSurfaces() {
  orvex::base::MutexLock lock(surfaceMutex_);
  return ReleaseUnused();
}

std::size_t ScriptableRenderer::ReleaseUnused() {
  std::size_t released = 0;
  for (auto it = delivered_.begin(); it != delivered_.end();) {
    IDirect3DSurface9* surface = *it;
    // A count of 1 is the reference delivered_ holds, so nobody else uses the surface.
    if (ReferenceCount(surface) != 1) {
      ++it;
      continue;
    }
    // Cleared before the release, or RenderSurface would later ask a destroyed surface for its
    // reference count.
    if (surface == lastDelivered_)
      lastDelivered_ = nullptr;
    surface->Release();
    it = delivered_.erase(it);
    ++released;
  }
  return released;
}

// A null `record` turns delivery off again. Surfaces already held are not released here.
void ScriptableRenderer::DeliverSurfaces(WindowsVideoControlDetails* record, bool lent,
                                         std::uint32_t width, std::uint32_t height) {
  orvex::base::MutexLock lock(surfaceMutex_);
  record_ = record;
  lent_ = lent;
  width_ = width;
  height_ = height;
  surfacesOn_.store(record != nullptr);
}

// Adds no reference: the pointer is good only while this renderer or someone else still holds the
// surface.
IDirect3DSurface9* ScriptableRenderer::LastDelivered() const {
  orvex::base::MutexLock lock(surfaceMutex_);
  return lastDelivered_;
}

std::uint32_t ScriptableRenderer::LastFill() const {
  orvex::base::MutexLock lock(surfaceMutex_);
  return 0xFF000000u | fills_;
}

std::uint64_t ScriptableRenderer::DevicesLost() const {
  orvex::base::MutexLock lock(surfaceMutex_);
  return devicesLost_;
}

// Leaves the state from which the next RenderSurface starts afresh: no device and no lent target.
// The old target is parked in retired_ instead of released, because the control may still be using
// it.
void ScriptableRenderer::LoseDevice() {
  RenderDevice::Retire(device_);
  RenderDevice::Release(device_);
  device_ = nullptr;
  if (target_)
    retired_.push_back(std::exchange(target_, {}));
  lastDeliveredLost_ = lastDelivered_ != nullptr;
  ++devicesLost_;
}

// Takes one of three ways: refill the lent target, redraw a delivered surface that is still
// pending, or create and deliver a new one. Only the last calls the control. A failure that does
// not mean a lost device returns 0 and leaves fills_ as it was.
std::int32_t ScriptableRenderer::RenderSurface() {
  if (!surfacesOn_.load())
    return 0;
  IDirect3DSurface9* deliver = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  WindowsVideoControlDetails* record = nullptr;
  bool lent = false;
  IDirect3DSurface9* replacedPending = nullptr;
  std::vector<RenderTarget> replaced;
  {
    orvex::base::MutexLock lock(surfaceMutex_);
    // Checked again under the lock, since DeliverSurfaces may have cleared the record after the
    // flag was read.
    if (record_ == nullptr)
      return 0;
    // Runs before lastDelivered_ is examined, so a surface the control has already given back is
    // dropped, not mistaken for a pending one.
    ReleaseUnused();
    if (device_ == nullptr)
      device_ = RenderDevice::Acquire();
    // fills_ itself is raised only once a surface has been filled, so a failed attempt leaves its
    // number to the next. After 4 fills this is 0xFF000005.
    const std::uint32_t fill = 0xFF000000u | (fills_ + 1);
    if (lent_ && target_) {
      D3DLOCKED_RECT locked{};
      const HRESULT result = target_.surface->LockRect(&locked, nullptr, 0);
      if (RenderDevice::IsGone(result)) {
        LoseDevice();
        return kErrorDeviceRemoved;
      }
      if (FAILED(result))
        return 0;
      auto* row = static_cast<unsigned char*>(locked.pBits);
      // Pitch counts bytes and may exceed the width in pixels times 4, so the rows are stepped
      // through a byte pointer.
      for (std::uint32_t y = 0; y < target_.height; ++y, row += locked.Pitch) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(row);
        std::fill(pixels, pixels + target_.width, fill);
      }
      target_.surface->UnlockRect();
      ++fills_;
      return 0;
    }
    // Not lent: the surface delivered last, if the control has not shown it yet (only its
    // reference and ours: an image showing it holds a third), is still pending. The control gives
    // back no pending surface that a later one replaces, so it is drawn anew instead; where it
    // cannot be (its device is gone), the one replacing it takes its place and its reference,
    // which the control will never give back, is released here.
    if (!lent_ && !lastDeliveredLost_ && lastDelivered_ != nullptr &&
        ReferenceCount(lastDelivered_) == 2) {
      D3DLOCKED_RECT locked{};
      const HRESULT result = lastDelivered_->LockRect(&locked, nullptr, 0);
      if (SUCCEEDED(result)) {
        auto* row = static_cast<unsigned char*>(locked.pBits);
        for (std::uint32_t y = 0; y < height_; ++y, row += locked.Pitch) {
          auto* pixels = reinterpret_cast<std::uint32_t*>(row);
          std::fill(pixels, pixels + width_, fill);
        }
        lastDelivered_->UnlockRect();
        ++fills_;
        return 0;
      }
      // After any other failure the code goes on to create a new surface, which replaces the
      // pending one.
      if (RenderDevice::IsGone(result)) {
        LoseDevice();
        return kErrorDeviceRemoved;
      }
    }
    HRESULT made = S_OK;
    const RenderTarget target = CreateRenderTarget(device_, width_, height_, fill, &made);
    if (RenderDevice::IsGone(made)) {
      LoseDevice();
      return kErrorDeviceRemoved;
    }
    if (!target)
      return 0;
    ++fills_;
    if (lent_) {
      target_ = target;
      // Taken out under the lock and released at the end, after the delivery.
      replaced.swap(retired_);
    } else {
      // Ours; the creation reference goes with the delivery.
      target.surface->AddRef();
      // The count is now 2, one for the control and one for delivered_, which is the value the
      // pending test looks for.
      delivered_.push_back(target.surface);
      // Must be read before lastDelivered_ is overwritten below. Releasing it after the delivery
      // takes its count from 2 to 1, and a later ReleaseUnused then collects it.
      if (lastDelivered_ != nullptr && ReferenceCount(lastDelivered_) == 2)
        replacedPending = lastDelivered_;
    }
    deliver = target.surface;
    lastDelivered_ = deliver;
    lastDeliveredLost_ = false;
    width = width_;
    height = height_;
    record = record_;
    lent = lent_;
  }
  // Delivered without this renderer's locks. A lent target of a lost device goes only after its
  // replacement has been delivered: the control attaches what it was given last.
  const bool delivered = renderer::CallVideoSurfaceUpdated(
      record, deliver, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  // A lent target keeps its creation reference in target_, so a refused delivery leaves nothing to
  // give back. Otherwise the count falls from 2 to 1 and a later ReleaseUnused frees the surface.
  if (!delivered && !lent)
    deliver->Release();  // the control's clean-up has begun: nobody to take it
  if (delivered && replacedPending != nullptr)
    replacedPending->Release();
  for (const RenderTarget& target : replaced)
    target.surface->Release();
  return 0;
}

// Formats without the lock, so concurrent calls are listed in the order they reach Record, which
// also counts them. With recording off the call is counted here and returns before any formatting.
// A null format is still recorded, with empty texts.
void ScriptableRenderer::log(std::int32_t level, const char* format, ...) {
  const CallerState caller = Probe(Op::kLog);
  {
    orvex::base::MutexLock lock(mutex_);
    if (!recording_) {
      ++counts_[Index(Op::kLog)];
      return;
    }
  }
  Call call = MakeCall(Op::kLog, 0, caller);
  call.level = level;
  if (format != nullptr) {
    call.format = format;
    va_list args;
    va_start(args, format);
    va_list again;
    // The arguments are walked twice, and a va_list cannot be reused once a function has read from
    // it.
    va_copy(again, args);
    call.arguments = FormatArguments(format, args);
    call.text = FormatLine(format, again);
    va_end(again);
    va_end(args);
  }
  Record(std::move(call));
}

void ScriptableRenderer::SetResults(Op op, std::vector<std::int32_t> results,
                                    std::int32_t otherwise) {
  orvex::base::MutexLock lock(mutex_);
  results_[Index(op)] = std::move(results);
  // Without this reset a new script would start at the position the old one had reached.
  nextResult_[Index(op)] = 0;
  otherwise_[Index(op)] = otherwise;
}

void ScriptableRenderer::OnRenderFrame(
    std::function<void(std::uint32_t width, std::uint32_t height)> hook) {
  auto shared = std::make_shared<const RenderHook>(std::move(hook));
  orvex::base::MutexLock lock(mutex_);
  renderHook_ = std::move(shared);
}

void ScriptableRenderer::SetCallProbe(std::function<CallerState(Op op)> probe) {
  auto shared = std::make_shared<const CallProbe>(std::move(probe));
  orvex::base::MutexLock lock(mutex_);
  probe_ = std::move(shared);
}

// Copies the shared pointer under the lock and calls the probe after letting go, so the probe may
// use this renderer. No probe, or an empty one, gives both flags false.
ScriptableRenderer::CallerState ScriptableRenderer::Probe(Op op) {
  std::shared_ptr<const CallProbe> probe;
  {
    orvex::base::MutexLock lock(mutex_);
    if (!probe_)
      return {};
    probe = probe_;
  }
  return *probe ? (*probe)(op) : CallerState{};
}

std::vector<ScriptableRenderer::Call> ScriptableRenderer::Calls() const {
  orvex::base::MutexLock lock(mutex_);
  return calls_;
}

std::vector<ScriptableRenderer::Call> ScriptableRenderer::Calls(Op op) const {
  orvex::base::MutexLock lock(mutex_);
  std::vector<Call> calls;
  for (const Call& call : calls_) {
    if (call.op == op)
      calls.push_back(call);
  }
  return calls;
}

// Can exceed Calls(op).size(), because calls made with recording off are counted but not listed.
std::size_t ScriptableRenderer::CallCount(Op op) const {
  orvex::base::MutexLock lock(mutex_);
  return counts_[Index(op)];
}

std::vector<std::string> ScriptableRenderer::LogLines() const {
  orvex::base::MutexLock lock(mutex_);
  std::vector<std::string> lines;
  for (const Call& call : calls_) {
    if (call.op == Op::kLog)
      lines.push_back(call.text);
  }
  return lines;
}

std::vector<std::string> ScriptableRenderer::LogLines(std::int32_t level) const {
  orvex::base::MutexLock lock(mutex_);
  std::vector<std::string> lines;
  for (const Call& call : calls_) {
    if (call.op == Op::kLog && call.level == level)
      lines.push_back(call.text);
  }
  return lines;
}

// Leaves the script alone: answers continue from where they were.
void ScriptableRenderer::ClearCalls() {
  orvex::base::MutexLock lock(mutex_);
  calls_.clear();
  for (std::size_t& count : counts_)
    count = 0;
}

void ScriptableRenderer::SetRecording(bool on) {
  orvex::base::MutexLock lock(mutex_);
  recording_ = on;
}

// With results {5, 7} and `otherwise` 0, successive calls get 5, 7, 0, 0. The position stops at
// the end of the list.
std::int32_t ScriptableRenderer::Answer(Op op) {
  const std::size_t i = Index(op);
  if (nextResult_[i] < results_[i].size())
    return results_[i][nextResult_[i]++];
  return otherwise_[i];
}

bool ScriptableRenderer::Count(Op op) {
  ++counts_[Index(op)];
  return recording_;
}

// Counts by itself, so a caller must not use Count as well.
void ScriptableRenderer::Record(Call call) {
  orvex::base::MutexLock lock(mutex_);
  ++counts_[Index(call.op)];
  calls_.push_back(std::move(call));
}

}  // namespace renderer
