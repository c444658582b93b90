#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/support/ExpectedCall.h"

namespace fuzz {

// What a Direct3D 9Ex presenter must have done, written from its contract alone: the frame's
// draw and retry paths, the window hand-over, the callbacks' hand-over of surface and flags, the
// clean-up. It knows nothing of the presenter's code; the harness tells it what the platform
// would tell the presenter (the window's handle, the screen, each surface's size and whether the
// image accepts it).
class DX9ExModel {
 public:
  using Op = renderer::ScriptableRenderer::Op;

  // What the platform answers; filled by the harness before each step.
  struct World {
    std::intptr_t windowHandle = 0;  // 0 while the presenter is in no shown window
    double virtualScreenWidth = 0;
    double virtualScreenHeight = 0;
    double deviceScale = 1;
    // For the surface the image would attach: its real size, and the image's rejection message
    // ("" when it accepts it).
    struct SurfaceFacts {
      std::int32_t width = 0;
      std::int32_t height = 0;
      std::string rejection;
    };
    SurfaceFacts (*facts)(std::intptr_t surface, void* context) = nullptr;
    void* factsContext = nullptr;
  };

  // The state the presenter's contract defines.
  bool imageCreated = false;
  double dpiX = 96;
  double dpiY = 96;
  bool rendererKnown = false;  // the scene has one renderer; null withdraws it
  std::intptr_t surface = 0;
  std::int32_t imageWidth = 0;
  std::int32_t imageHeight = 0;
  bool videoSurfaceUpdated = false;
  bool videoFrameReady = false;
  bool renderError = false;
  bool errorSettingWindow = true;
  std::intptr_t recordWindow = 0;
  bool subscribed = true;
  bool cleanedUp = false;
  int queuedWindowUpdates = 0;
  // The image element's size as last set by a frame, and whether a frame set it.
  bool imageSized = false;
  std::int32_t imageElementWidth = 0;
  std::int32_t imageElementHeight = 0;
  // What the image shows, and what the presenter reported.
  std::intptr_t backBuffer = 0;
  std::int32_t pixelWidth = 0;
  std::int32_t pixelHeight = 0;
  std::uint64_t dirtyRects = 0;
  std::int64_t reportedBytes = 0;  // since the last collection

  ScriptMirror renderFrameScript;
  ScriptMirror setWindowScript;

  std::vector<ExpectedCall> calls;  // since the last step

  // The renderer library's callbacks.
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
    ++queuedWindowUpdates;
  }
  void Deliver(std::intptr_t s, std::int32_t width, std::int32_t height) {
    if (s == surface)
      return;
    imageWidth = width;
    imageHeight = height;
    surface = s;
    videoSurfaceUpdated = true;
  }
  void FrameNotice() { videoFrameReady = true; }

  // The UI thread's work.
  void Frame(const World& world) {
    if (!subscribed || cleanedUp)
      return;
    if (!imageCreated) {
      if (world.windowHandle == 0)
        return;  // no presentation source
      imageCreated = true;
      dpiX = dpiY = world.deviceScale * 96.0;
      UpdateWindow(world);
    }
    if (errorSettingWindow)
      UpdateWindow(world);
    if ((videoSurfaceUpdated || videoFrameReady) && rendererKnown) {
      Draw(world);
      return;
    }
    if (renderError && rendererKnown) {
      renderError = RenderFrame() != 0;
      if (!renderError)
        calls.push_back(LogCall(2, "DX9ExVideoControl::onRendering recreated video objects."));
    }
  }
  void Pump(const World& world) {
    const int queued = queuedWindowUpdates;
    queuedWindowUpdates = 0;
    for (int i = 0; i < queued; ++i)
      if (!cleanedUp)
        UpdateWindow(world);
  }
  void Unload() { subscribed = false; }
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
  std::int32_t RenderFrame() {
    calls.push_back(CallOf(Op::kRenderFrame));
    return renderFrameScript.Answer();
  }

  void Draw(const World& world) {
    videoFrameReady = false;
    const std::int32_t result = RenderFrame();
    renderError = result != 0;
    if (renderError)
      calls.push_back(LogCall(
          2, "DX9ExVideoControl::onRendering error rendering frame " + std::to_string(result)));
    imageSized = true;
    imageElementWidth = imageWidth;
    imageElementHeight = imageHeight;
    if (videoSurfaceUpdated && surface != 0) {
      videoSurfaceUpdated = false;
      const World::SurfaceFacts facts = world.facts(surface, world.factsContext);
      if (!facts.rejection.empty()) {
        if (rendererKnown)
          calls.push_back(LogCall(4, "DX9ExVideoControl::onRendering " + facts.rejection));
        videoSurfaceUpdated = true;
        errorSettingWindow = true;
        return;
      }
      backBuffer = surface;
      pixelWidth = facts.width;
      pixelHeight = facts.height;
      reportedBytes += static_cast<std::int64_t>(pixelWidth) * pixelHeight * 4;
    }
    // The whole image, once a back buffer is attached.
    if (surface != 0 && backBuffer != 0)
      ++dirtyRects;
  }

  void UpdateWindow(const World& world) {
    if (cleanedUp)
      return;
    const std::intptr_t handle = world.windowHandle;
    // updateSize, which follows when the hand-over is settled, is not modelled: layout owns it.
    if (handle != 0 && (errorSettingWindow || handle != recordWindow)) {
      recordWindow = handle;
      if (rendererKnown) {
        calls.push_back(LogCall(2048, "DX9ExVideoControl::updateWindow " +
                                          std::to_string(static_cast<std::int32_t>(handle))));
        ExpectedCall set = CallOf(Op::kSetWindow);
        set.window = handle;
        calls.push_back(set);
        const std::int32_t result = setWindowScript.Answer();
        errorSettingWindow = result != 0;
        if (errorSettingWindow)
          calls.push_back(
              LogCall(4, "DX9ExVideoControl::updateWindow error " + std::to_string(result)));
      }
    }
  }
};

}  // namespace fuzz
