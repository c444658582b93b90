#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/ExpectedCall.h"

namespace fuzz {

// What a DXVA-HD presenter must have done, written from its contract alone: every frame writes
// the window, renders at the host's size in device pixels, attaches the newest surface and marks
// the image dirty; it owns one reference to each surface it takes into use and gives it back
// once; unloading detaches the renderer and gives back its surfaces. A registration callback or
// an unloading part whose lock is held elsewhere past its wait hands its value (or its work) to
// the lock's next holder; a surface delivered while the surface lock is held is pending all the
// same. After unloading, each surface delivered is owed exactly one release, at once, except the
// one the image still shows. The harness tells the model what the platform would tell the
// presenter.
class DXVAModel {
 public:
  using Op = renderer::ScriptableRenderer::Op;

  struct World {
    bool inWindow = false;  // inside a shown Window: a presentation source and a handle
    std::intptr_t windowHandle = 0;
    bool hasParent = false;
    double parentWidth = 0;
    double parentHeight = 0;
    double deviceScale = 1;
    bool imageHeld = false;         // the image's lock is not had within the frame's wait
    bool rendererLockHeld = false;  // the presenter's renderer lock is held elsewhere
    bool surfaceLockHeld = false;   // the presenter's surface lock is held elsewhere
    // The image's verdict on a surface: "" accepts it.
    std::string (*rejection)(std::intptr_t surface, void* context) = nullptr;
    void* context = nullptr;
  };

  explicit DXVAModel(std::uint32_t id) : id_(id) {}

  bool imageCreated = false;
  double dpiX = 96;
  double dpiY = 96;
  bool rendererKnown = false;
  std::intptr_t newSurface = 0;
  std::intptr_t currentSurface = 0;
  std::intptr_t backBuffer = 0;  // what the image shows; it keeps its own reference
  std::intptr_t recordWindow = 0;
  bool subscribed = true;
  bool cleanedUp = false;
  std::uint64_t dirtyRects = 0;
  std::int64_t reportedBytes = 0;  // since the last collection
  // References the presenter gave back, per surface.
  std::map<std::intptr_t, int> released;

  ScriptMirror renderFrameScript;
  std::vector<ExpectedCall> calls;

  void Announce(bool nonNull, const World& world) {
    if (world.rendererLockHeld) {
      rendererSlot_ = nonNull;
      return;
    }
    // What waited in the slot is older than this call.
    rendererSlot_.reset();
    rendererKnown = nonNull;
  }

  // A delivery hands over one reference. While the surface is pending or attached the presenter
  // already holds one and takes no second; a pending surface replaced before any frame attached
  // it is not released either. After unloading no frame attaches a surface: every delivery is
  // owed exactly one release, at once, except the surface the image still shows (which brings
  // no reference of its own), whoever holds which lock and however many arrive.
  void Deliver(std::intptr_t s, const World& world) {
    if (unloaded_) {
      if (s != 0 && s != shownAtUnloading_)
        ++released[s];
      return;
    }
    if (world.surfaceLockHeld) {
      surfaceSlot_ = s;
      return;
    }
    AdoptSurface();
    newSurface = s;
  }

  void Frame(const World& world) {
    if (!subscribed || cleanedUp)
      return;
    if (!imageCreated) {
      if (!world.inWindow)
        return;
      imageCreated = true;
      dpiX = dpiY = world.deviceScale * 96.0;
    }
    recordWindow = world.inWindow ? world.windowHandle : 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (world.hasParent) {
      width = DevicePixels(world.parentWidth, dpiX);
      height = DevicePixels(world.parentHeight, dpiY);
    }
    if (world.rendererLockHeld)
      return;
    AdoptRenderer();
    if (rendererKnown) {
      ExpectedCall render = CallOf(Op::kRenderFrame);
      render.width = width;
      render.height = height;
      calls.push_back(render);
      const std::int32_t result = renderFrameScript.Answer();
      if (result != 0)
        calls.push_back(LogCall(2, "DXVAVideoControl::onRendering control " + Id() +
                                       " error rendering frame " + std::to_string(result)));
    }
    if (world.imageHeld) {
      if (rendererKnown)
        calls.push_back(LogCall(2, "DXVAVideoControl::onRendering TryLock failed control " + Id()));
      return;
    }
    if (world.surfaceLockHeld)
      return;
    AdoptSurface();
    if (newSurface != currentSurface) {
      const std::string rejection =
          newSurface != 0 ? world.rejection(newSurface, world.context) : std::string();
      if (!rejection.empty()) {
        if (rendererKnown)
          calls.push_back(LogCall(
              4, "DXVAVideoControl::onRendering control " + Id() + " surface " + rejection));
        return;
      }
      backBuffer = newSurface;
      if (currentSurface != 0)
        ++released[currentSurface];
      currentSurface = newSurface;
      const std::uint32_t bytes = height * width * 4u;
      reportedBytes += bytes;
    }
    if (currentSurface != 0)
      ++dirtyRects;
  }

  // Unloading: the pending surface (if it is not the attached one) is owed its release at once;
  // the renderer's detach and the attached surface's release each come as soon as their lock is
  // had, a part that is not had is retried from the dispatcher.
  void Unload(const World& world) {
    subscribed = false;
    unloaded_ = true;
    AdoptSurface();
    shownAtUnloading_ = currentSurface;
    if (newSurface != 0 && newSurface != currentSurface)
      ++released[newSurface];
    newSurface = 0;
    detachPending_ = true;
    shownGiveBackPending_ = true;
    FinishUnloading(world);
  }

  // The dispatcher runs what was queued: a retry of unloading.
  void Pump(const World& world) {
    if (!finishQueued_)
      return;
    finishQueued_ = false;
    FinishUnloading(world);
  }

  void CleanUp() {
    if (cleanedUp)
      return;
    cleanedUp = true;
    recordWindow = 0;
    AdoptRenderer();
    if (rendererKnown)
      calls.push_back(CallOf(Op::kSetWindow));
    rendererKnown = false;
  }

  void Collected() { reportedBytes = 0; }

 private:
  void FinishUnloading(const World& world) {
    bool done = true;
    if (detachPending_) {
      if (world.rendererLockHeld) {
        done = false;
      } else {
        AdoptRenderer();
        detachPending_ = false;
        if (rendererKnown) {
          calls.push_back(LogCall(2048, "DXVAVideoControl::onUnloaded control " + Id()));
          calls.push_back(CallOf(Op::kSetWindow));
        }
      }
    }
    if (shownGiveBackPending_) {
      if (world.surfaceLockHeld) {
        done = false;
      } else {
        shownGiveBackPending_ = false;
        if (currentSurface != 0)
          ++released[currentSurface];
        currentSurface = 0;
      }
    }
    if (!done)
      finishQueued_ = true;
  }

  void AdoptRenderer() {
    if (rendererSlot_)
      rendererKnown = *rendererSlot_;
    rendererSlot_.reset();
  }
  // As if its callback had had the lock: a pending surface is overwritten without a release.
  void AdoptSurface() {
    if (surfaceSlot_)
      newSurface = *surfaceSlot_;
    surfaceSlot_.reset();
  }

  // Multiplication first, each step in double precision, truncated toward zero.
  static std::uint32_t DevicePixels(double length, double dpi) {
    const double product = length * dpi;
    return static_cast<std::uint32_t>(product / 96.0);
  }
  std::string Id() const { return std::to_string(static_cast<std::int32_t>(id_)); }

  std::uint32_t id_;
  std::optional<bool> rendererSlot_;  // a renderer handed over while its lock was held
  std::optional<std::intptr_t> surfaceSlot_;
  bool unloaded_ = false;
  bool detachPending_ = false;
  bool shownGiveBackPending_ = false;
  bool finishQueued_ = false;
  std::intptr_t shownAtUnloading_ = 0;
};

}  // namespace fuzz
