#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/ExpectedCall.h"

namespace fuzz {

// What a Direct3D 9Ex presenter must have brought about, stated as outcomes of the events so far
// rather than as the presenter's steps:
// - News, a small value: the newest delivery whose pointer differs from the one before it (a
//   pointer delivered again, whatever its size, is no news), whether a frame has yet to take it,
//   and whether a frame notice is outstanding.
// - Renderer calls per frame: one renderFrame(0, 0), through the newest renderer, exactly when a
//   renderer is known and there is news or a failed render to retry; a failure is logged where
//   there was news, a recovery where there was none. Every frame with a surface to attach tries
//   the newest one.
// - The image, a small value: its resolution (fixed by the first frame with a presentation
//   source), the surface it shows with that surface's own pixel size, and its dirty rectangles
//   (one per drawn frame while it shows a back buffer with area and a surface is delivered).
// - The window: the renderer holds the window once a setWindow with the current handle succeeded
//   and nothing asked for a new hand-over since; until then each chance to hand it over (the
//   first frame, each frame while it is unsettled, each queued update) tries again, with its
//   line, and a failure is logged.
// - References: the presenter borrows surfaces, so only the image holds one (of its back buffer).
// - Memory pressure: each attach reports the attached surface's pixels x 4 bytes.
//
// Mends of the project that the model holds the presenter to, with their reasons:
// - A delivery with a negative size is a surface the image cannot use: the image keeps its size,
//   the surface is logged once as rejected and withdrawn in favour of the one shown (trying it on
//   every frame would log on every frame); a null surface with such a size logs nothing.
// - Dirty rectangles only while a back buffer with area is attached: a renderer thread may have
//   stored its first surface before its flag, and an empty image has nothing to mark.
// - The clean-up during UI-thread work makes its calls after that work's, and a hand-over makes
//   no call once the clean-up began: a call after the removal reached freed state.
// - The draw path sets the image's size from one read of each dimension: two reads could set a
//   size that was never delivered.
// - A presenter whose registration throws leaves no frame handler behind (not reachable here).
//
// The harness tells the model what the platform would tell the presenter (the World).
class DX9ExModel {
 public:
  using Op = renderer::ScriptableRenderer::Op;

  // What the platform answers; filled by the harness before each step.
  struct World {
    bool hasSource = false;          // connected to a presented root
    std::intptr_t windowHandle = 0;  // 0 while the presenter is in no shown Window
    double virtualScreenWidth = 0;
    double virtualScreenHeight = 0;
    double deviceScale = 1;
    // A surface's real size, and the image's rejection message ("" when it accepts it).
    struct SurfaceFacts {
      std::int32_t width = 0;
      std::int32_t height = 0;
      std::string rejection;
    };
    SurfaceFacts (*facts)(std::intptr_t surface, void* context) = nullptr;
    void* factsContext = nullptr;
  };

  struct Delivery {
    std::intptr_t surface = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
  };

  struct ImageState {
    bool exists = false;
    double dpiX = 96;
    double dpiY = 96;
    std::intptr_t shows = 0;
    std::int32_t pixelWidth = 0;
    std::int32_t pixelHeight = 0;
    std::uint64_t dirtyRects = 0;
    // The element's size, once a drawn frame set it.
    std::optional<std::pair<std::int32_t, std::int32_t>> elementSize;
  };

  ImageState image;
  Delivery newest;            // the newest delivery that changed the pointer
  bool untaken = false;       // no frame has taken `newest` yet
  bool frameNotice = false;   // a frame notice no drawn frame has answered
  bool failedRender = false;  // the last renderFrame failed
  bool rendererKnown = false;
  // The window: what the record holds, and whether the renderer is settled with it.
  std::intptr_t recordWindow = 0;
  bool windowSettled = false;
  bool frames = true;
  bool cleanedUp = false;
  int queuedWindowUpdates = 0;
  std::int64_t reportedBytes = 0;  // since the last collection

  ScriptMirror renderFrameScript;
  ScriptMirror setWindowScript;

  std::vector<ExpectedCall> calls;  // since the last step

  void Announce(bool nonNull, const World& world) {
    rendererKnown = nonNull;
    if (nonNull) {
      char line[128];
      std::snprintf(line, sizeof line, "DX9ExVideoControl::onRegisterRenderParamsChanged %f x %f",
                    world.virtualScreenWidth, world.virtualScreenHeight);
      calls.push_back(LogCall(2048, line));
      ExpectedCall size = CallOf(Op::kSetScreenSize);
      size.width = static_cast<std::uint32_t>(world.virtualScreenWidth);
      size.height = static_cast<std::uint32_t>(world.virtualScreenHeight);
      calls.push_back(size);
    }
    ++queuedWindowUpdates;  // also for a null renderer
  }
  void Deliver(const Delivery& d) {
    if (Store(d))
      Raise();
  }
  // A delivery seen between its two halves: the pointer and size are there, the news not yet.
  bool Store(const Delivery& d) {
    if (d.surface == newest.surface)
      return false;
    newest = d;
    return true;
  }
  void Raise() { untaken = true; }

  // A delivery that arrives inside the next frame, at the named point of the draw path.
  struct Interleaving {
    std::string at;
    Delivery delivery;
  };
  std::optional<Interleaving> inFrame;
  void FrameNotice() { frameNotice = true; }

  void Frame(const World& world) {
    if (!frames || cleanedUp)
      return;
    if (!image.exists) {
      if (!world.hasSource)
        return;
      image.exists = true;
      image.dpiX = image.dpiY = world.deviceScale * 96.0;
      HandOverChance(world);
    }
    if (!windowSettled)
      HandOverChance(world);
    const bool news = untaken || frameNotice;
    if (!rendererKnown)
      return;
    if (news) {
      Drawn(world);
    } else if (failedRender) {
      failedRender = Render() != 0;
      if (!failedRender)
        calls.push_back(LogCall(2, "DX9ExVideoControl::onRendering recreated video objects."));
    }
  }
  void Pump(const World& world) {
    for (; queuedWindowUpdates > 0; --queuedWindowUpdates)
      if (!cleanedUp)
        HandOverChance(world);
  }
  void Unload() { frames = false; }
  void CleanUp() {
    if (cleanedUp)
      return;
    cleanedUp = true;
    recordWindow = 0;
    if (rendererKnown) {
      ExpectedCall detach = CallOf(Op::kSetWindow);
      detach.window = 0;
      calls.push_back(detach);
      setWindowScript.Answer();
    }
    rendererKnown = false;
  }
  void Collected() { reportedBytes = 0; }

 private:
  std::int32_t Render() {
    calls.push_back(CallOf(Op::kRenderFrame));
    return renderFrameScript.Answer();
  }

  // A frame with news and a renderer: one render, the element sized, the newest surface tried.
  void Drawn(const World& world) {
    frameNotice = false;
    const std::int32_t result = Render();
    failedRender = result != 0;
    if (failedRender)
      calls.push_back(LogCall(
          2, "DX9ExVideoControl::onRendering error rendering frame " + std::to_string(result)));
    const bool validSize = newest.width >= 0 && newest.height >= 0;
    if (validSize)
      image.elementSize = std::pair{newest.width, newest.height};
    if (untaken && newest.surface != 0) {
      // A delivery at either point is the surface this frame takes; after the news was lowered
      // it raises it anew, so the next drawn frame takes it again.
      At("DX9ExVideoControl::onRendering attach due");
      untaken = false;
      At("DX9ExVideoControl::onRendering flag lowered");
      if (newest.surface == 0) {
        untaken = true;
        return Dirty();
      }
      if (newest.width < 0 || newest.height < 0) {
        // Withdrawn in favour of the surface shown: delivered again, it is news.
        Rejected("surface size " + std::to_string(newest.width) + " x " +
                 std::to_string(newest.height) + " is invalid.");
        newest.surface = image.shows;
        return;
      }
      const World::SurfaceFacts facts = world.facts(newest.surface, world.factsContext);
      if (!facts.rejection.empty()) {
        Rejected(facts.rejection);
        untaken = true;  // tried again on the next drawn frame
        windowSettled = false;
        return;
      }
      image.shows = newest.surface;
      image.pixelWidth = facts.width;
      image.pixelHeight = facts.height;
      reportedBytes += static_cast<std::int64_t>(facts.width) * facts.height * 4;
    }
    Dirty();
  }
  void Dirty() {
    if (newest.surface != 0 && image.shows != 0 && image.pixelWidth > 0 && image.pixelHeight > 0)
      ++image.dirtyRects;
  }
  void At(const char* point) {
    if (inFrame && inFrame->at == point) {
      const Delivery d = inFrame->delivery;
      inFrame.reset();
      Deliver(d);
    }
  }
  void Rejected(const std::string& message) {
    calls.push_back(LogCall(4, "DX9ExVideoControl::onRendering " + message));
  }

  // A chance to hand the window over: taken when there is a window and either the renderer is not
  // settled with the record's window or the window differs from it. Without a renderer only the
  // record learns the window.
  void HandOverChance(const World& world) {
    if (cleanedUp || world.windowHandle == 0)
      return;
    if (windowSettled && world.windowHandle == recordWindow)
      return;
    recordWindow = world.windowHandle;
    if (!rendererKnown)
      return;
    calls.push_back(LogCall(2048, "DX9ExVideoControl::updateWindow " +
                                      std::to_string(static_cast<std::int32_t>(recordWindow))));
    ExpectedCall set = CallOf(Op::kSetWindow);
    set.window = recordWindow;
    calls.push_back(set);
    const std::int32_t result = setWindowScript.Answer();
    windowSettled = result == 0;
    if (!windowSettled)
      calls.push_back(
          LogCall(4, "DX9ExVideoControl::updateWindow error " + std::to_string(result)));
  }
};

}  // namespace fuzz
