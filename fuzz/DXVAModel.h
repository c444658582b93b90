#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/support/ExpectedCall.h"

namespace fuzz {

// What a DXVA-HD presenter must have done, written from its contract alone: every frame writes
// the window, renders at the host's size in device pixels, attaches the newest surface and marks
// the image dirty; it owns one reference to each surface it takes into use and gives it back
// once; unloading detaches the renderer and gives back its surfaces. The harness tells it what
// the platform would tell the presenter.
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
    bool imageHeldElsewhere = false;  // the image's lock is not had within the frame's wait
    bool rendererLockHeld = false;    // the presenter's renderer lock is held elsewhere
    bool surfaceLockHeld = false;     // the presenter's surface lock is held elsewhere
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
  bool unloaded = false;
  std::intptr_t shownAtUnloading = 0;
  std::intptr_t pendingAtUnloading = 0;
  bool cleanedUp = false;
  std::uint64_t dirtyRects = 0;
  std::int64_t reportedBytes = 0;  // since the last collection
  // References the presenter gave back, per surface.
  std::map<std::intptr_t, int> released;

  ScriptMirror renderFrameScript;
  std::vector<ExpectedCall> calls;

  void Announce(bool nonNull) { rendererKnown = nonNull; }

  // A delivery hands over one reference. While the surface is pending or attached the presenter
  // already holds one and takes no second; a pending surface replaced before any frame attached
  // it is not released either.
  void Deliver(std::intptr_t s) {
    if (unloaded) {
      // No frame will attach it: given back at once. The surface shown at unloading and the one
      // pending then were given back already; delivered again, they bring no reference.
      if (s != 0 && s != shownAtUnloading && s != pendingAtUnloading)
        ++released[s];
      return;
    }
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
    if (world.imageHeldElsewhere) {
      if (rendererKnown)
        calls.push_back(LogCall(2, "DXVAVideoControl::onRendering TryLock failed control " + Id()));
      return;
    }
    if (world.surfaceLockHeld)
      return;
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

  void Unload() {
    subscribed = false;
    unloaded = true;
    if (rendererKnown) {
      calls.push_back(LogCall(2048, "DXVAVideoControl::onUnloaded control " + Id()));
      calls.push_back(CallOf(Op::kSetWindow));
    }
    pendingAtUnloading = newSurface != currentSurface ? newSurface : 0;
    shownAtUnloading = currentSurface;
    if (pendingAtUnloading != 0)
      ++released[pendingAtUnloading];
    newSurface = 0;
    if (currentSurface != 0)
      ++released[currentSurface];
    currentSurface = 0;
  }

  void CleanUp() {
    if (cleanedUp)
      return;
    cleanedUp = true;
    recordWindow = 0;
    if (rendererKnown)
      calls.push_back(CallOf(Op::kSetWindow));
    rendererKnown = false;
  }

  void Collected() { reportedBytes = 0; }

  // References the presenter holds now.
  int Owned(std::intptr_t s) const {
    return (s != 0 && s == currentSurface) + (s != 0 && s == newSurface && s != currentSurface);
  }

 private:
  // Multiplication first, each step in double precision, truncated toward zero.
  static std::uint32_t DevicePixels(double length, double dpi) {
    const double product = length * dpi;
    return static_cast<std::uint32_t>(product / 96.0);
  }
  std::string Id() const { return std::to_string(static_cast<std::int32_t>(id_)); }

  std::uint32_t id_;
};

}  // namespace fuzz
