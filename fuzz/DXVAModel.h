#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/ExpectedCall.h"

namespace fuzz {

// What a DXVA-HD presenter must have brought about, stated as outcomes of the events so far
// rather than as the presenter's steps:
// - Renderer calls: every frame that has the renderer lock asks the renderer most recently
//   handed over (whatever lock was held when it was handed over) for one frame at the host's
//   size in device pixels, and its error line goes through the same renderer; unloading tells
//   that renderer its line and setWindow(0) exactly once, before the clean-up, and no later than
//   the bound (below); the clean-up detaches it with setWindow(0).
// - The image, a small value: whether it exists, its resolution (fixed by the first frame with a
//   presentation source), the surface it shows (the newest delivered one that it accepted by the
//   last frame that had all three locks), and the dirty rectangles it got.
// - A ledger per surface: how many references the presenter must have given back so far and how
//   many it may have. A surface taken into use is given back once, when a frame replaces it,
//   when unloading lets it go, or, delivered after unloading, because no frame will take it; the
//   surface the image shows at unloading keeps the renderer's reference when delivered again.
//   Where the presenter's lock is held elsewhere, the contract leaves the moment open: the give-
//   back may come at once or later, but by the bound, and exactly once.
// - The bound: a dispatcher run while nothing is held elsewhere (and the end of the input).
//   What is owed then and still missing waited past its bound.
// - Memory pressure: each attach reports height x width x 4 bytes of the frame's request, taken
//   modulo 2^32; a collection withdraws them all.
//
// Mends of the project that the model holds the presenter to, with their reasons:
// - Surfaces delivered after unloading are given back (all but the shown one), with no fixed
//   number of places: a bounded list overflowed and kept a reference for good.
// - A renderer handed over while its lock is held elsewhere is not lost: the next holder of the
//   lock uses it, so the newest renderer is the one in use.
// - An unloading part whose lock was held past its wait is done later, once: dropping it left the
//   renderer attached to the window and the shown surface unreleased.
// - The delivery callback takes no lock: waiting for the surface lock there could lose a surface
//   and its reference.
// - The clean-up during UI-thread work makes its calls after that work's calls, and frames after
//   the clean-up do nothing: a call after the removal from the renderer library reached freed
//   state.
// - Byte counts are taken modulo 2^32 and the collector is told in calls within its limit: a
//   32-bit process must not throw from a finaliser.
// - Device pixels are computed in double precision, multiplication first, truncated: extended
//   precision on 32-bit x86 truncated to one pixel less.
//
// The harness tells the model what the platform would tell the presenter (the World).
class DXVAModel {
 public:
  using Op = renderer::ScriptableRenderer::Op;

  struct World {
    bool hasSource = false;          // connected to a presented root: a presentation source
    std::intptr_t windowHandle = 0;  // the handle of its Window, 0 in none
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

  // How many references the presenter has given back on one surface: at least `must`, at most
  // `may`.
  struct Owed {
    int must = 0;
    int may = 0;
  };

  // What the image is.
  struct ImageState {
    bool exists = false;
    double dpiX = 96;
    double dpiY = 96;
    std::intptr_t shows = 0;
    std::uint64_t dirtyRects = 0;
  };

  explicit DXVAModel(std::uint32_t id) : id_(id) {}

  ImageState image;
  bool newestRendererKnown = false;  // the most recent hand-over was not null
  std::intptr_t recordWindow = 0;
  bool frames = true;  // subscribed to the frame clock
  bool cleanedUp = false;
  std::int64_t reportedBytes = 0;  // since the last collection
  std::map<std::intptr_t, Owed> ledger;

  ScriptMirror renderFrameScript;
  std::vector<ExpectedCall> calls;

  void Announce(bool nonNull) { newestRendererKnown = nonNull; }

  // Each delivery brings one reference. Before unloading the delivered surface becomes the one
  // waiting for a frame; a value it replaces keeps no claim on the presenter (the contract gives
  // no release for a pending surface replaced, nor for one delivered again while in use).
  void Deliver(std::intptr_t s) {
    if (!unloaded_) {
      waiting_ = s;
      return;
    }
    if (s != 0 && s != shownAtUnloading_)
      Late(s);
  }

  // A renderer callback that arrives inside the next frame, once its window is known and before
  // it renders: a delivery (a surface or null) or a hand-over.
  struct Interleaving {
    bool announce = false;
    bool nonNull = false;
    std::intptr_t surface = 0;
  };
  std::optional<Interleaving> inFrame;

  void Frame(const World& world) {
    if (!frames || cleanedUp)
      return;
    if (!image.exists) {
      if (!world.hasSource)
        return;
      image.exists = true;
      image.dpiX = image.dpiY = world.deviceScale * 96.0;
    }
    recordWindow = world.windowHandle;
    const std::uint32_t width = world.hasParent ? DevicePixels(world.parentWidth, image.dpiX) : 0;
    const std::uint32_t height = world.hasParent ? DevicePixels(world.parentHeight, image.dpiY) : 0;
    if (inFrame) {
      const Interleaving callback = *inFrame;
      inFrame.reset();
      if (callback.announce)
        Announce(callback.nonNull);
      else
        Deliver(callback.surface);
    }
    if (world.rendererLockHeld)
      return;
    if (newestRendererKnown) {
      ExpectedCall render = CallOf(Op::kRenderFrame);
      render.width = width;
      render.height = height;
      calls.push_back(render);
      if (const std::int32_t result = renderFrameScript.Answer(); result != 0)
        calls.push_back(LogCall(2, "DXVAVideoControl::onRendering control " + Id() +
                                       " error rendering frame " + std::to_string(result)));
    }
    if (world.imageHeld) {
      if (newestRendererKnown)
        calls.push_back(LogCall(2, "DXVAVideoControl::onRendering TryLock failed control " + Id()));
      return;
    }
    if (world.surfaceLockHeld)
      return;
    if (waiting_ != image.shows) {
      const std::string rejection =
          waiting_ != 0 ? world.rejection(waiting_, world.context) : std::string();
      if (!rejection.empty()) {
        if (newestRendererKnown)
          calls.push_back(LogCall(
              4, "DXVAVideoControl::onRendering control " + Id() + " surface " + rejection));
        return;
      }
      if (image.shows != 0)
        Now(image.shows);
      image.shows = waiting_;
      reportedBytes += static_cast<std::uint32_t>(height * width * 4u);
    }
    if (image.shows != 0)
      ++image.dirtyRects;
  }

  // Unloading ends the frames and lets go of every surface in use, each once; the renderer's
  // detach and the give-backs come at once where their lock is free, else by the bound.
  void Unload(const World& world) {
    frames = false;
    unloaded_ = true;
    shownAtUnloading_ = image.shows;
    if (waiting_ != 0 && waiting_ != image.shows) {
      if (world.surfaceLockHeld)
        Late(waiting_);
      else
        Now(waiting_);
    }
    if (image.shows != 0) {
      if (world.surfaceLockHeld)
        Late(image.shows);
      else
        Now(image.shows);
    }
    waiting_ = 0;
    if (cleanedUp)
      return;
    if (world.rendererLockHeld) {
      detachOwed_ = true;
      detachMaySkip_ = !newestRendererKnown;
    } else if (newestRendererKnown) {
      calls.push_back(DetachLine());
      calls.push_back(CallOf(Op::kSetWindow));
    }
  }

  // Before a dispatcher run: with nothing held elsewhere, it is the bound.
  void BeforePump(const World& world) {
    if (!world.rendererLockHeld && !world.surfaceLockHeld && !world.imageHeld)
      boundReached_ = true;
    if (detachOwed_ && !newestRendererKnown && !world.rendererLockHeld)
      detachMaySkip_ = true;  // a detach now would have nothing to tell
  }
  void EndOfInput() { boundReached_ = true; }

  void CleanUp() {
    if (cleanedUp)
      return;
    cleanedUp = true;
    recordWindow = 0;
    if (newestRendererKnown)
      calls.push_back(CallOf(Op::kSetWindow));
    newestRendererKnown = false;
  }

  void Collected() { reportedBytes = 0; }

  // Takes what the presenter may do late out of the observed calls (a late detach, once, before
  // the clean-up's call), then checks what is owed by the bound.
  template <class Fail>
  void Settle(std::vector<ExpectedCall>& observed, Fail fail) {
    if (detachOwed_) {
      for (std::size_t i = 0; i + 1 < observed.size(); ++i) {
        if (observed[i] == DetachLine() && observed[i + 1] == CallOf(Op::kSetWindow)) {
          observed.erase(observed.begin() + static_cast<std::ptrdiff_t>(i),
                         observed.begin() + static_cast<std::ptrdiff_t>(i) + 2);
          detachOwed_ = false;
          break;
        }
      }
    }
    if (detachOwed_ && (cleanedUp || boundReached_)) {
      if (!cleanedUp && !detachMaySkip_ && newestRendererKnown)
        fail("renderer detach waited past its bound");
      detachOwed_ = false;
    }
    if (boundReached_)
      for (auto& [surface, owed] : ledger)
        owed.must = owed.may;
    boundReached_ = false;
  }

 private:
  // A give-back due now, and one due by the bound.
  void Now(std::intptr_t s) {
    ++ledger[s].must;
    ++ledger[s].may;
  }
  void Late(std::intptr_t s) { ++ledger[s].may; }

  ExpectedCall DetachLine() const {
    return LogCall(2048, "DXVAVideoControl::onUnloaded control " + Id());
  }

  // Multiplication first, each step in double precision, truncated toward zero.
  static std::uint32_t DevicePixels(double length, double dpi) {
    const double product = length * dpi;
    return static_cast<std::uint32_t>(product / 96.0);
  }
  std::string Id() const { return std::to_string(static_cast<std::int32_t>(id_)); }

  std::uint32_t id_;
  std::intptr_t waiting_ = 0;  // the newest delivery before unloading
  bool unloaded_ = false;
  std::intptr_t shownAtUnloading_ = 0;
  bool detachOwed_ = false;
  bool detachMaySkip_ = false;
  bool boundReached_ = false;
};

}  // namespace fuzz
