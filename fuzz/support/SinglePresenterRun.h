#pragma once

#include <cstdint>

#include "fuzz/support/Check.h"
#include "fuzz/support/FuzzInput.h"
#include "fuzz/support/PresenterDriver.h"
#include "fuzz/support/Scene.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionTarget.h"

namespace fuzz {

// One presenter placed straight in the scene's Canvas, through one input's operations.
template <class Driver>
void RunSinglePresenter(FuzzInput& input) {
  constexpr int kMaxSteps = 200;
  Scene scene(input);
  scene.interleavings = true;
  // Mostly in the shown window; else under a presented root in no Window, or in a tree that
  // nothing presents.
  static constexpr Scene::Place kPlaces[] = {Scene::Place::kWindow, Scene::Place::kWindow,
                                             Scene::Place::kSource, Scene::Place::kLoose};
  platform::wpf::Canvas* parent = &scene.CanvasOf(kPlaces[input.Below(4)]);
  auto presenter = platform::runtime::New<typename Driver::Presenter>();
  parent->Children().Add(presenter);
  scene.UpdateLayout();
  Driver driver(scene, presenter);

  const auto compare = [&] {
    driver.Compare();
    scene.ComparePressure(driver.ReportedBytes());
    scene.CompareReferences([&](std::intptr_t s) { return driver.ReferencesOn(s); });
  };
  const auto unload = [&] {
    if (presenter->Parent() == nullptr)
      return;
    if (scene.HasSource(*presenter))
      driver.Unloaded();
    parent->Children().Remove(presenter.get());
  };

  for (int step = 0; !input.Done() && step < kMaxSteps; ++step) {
    CurrentStep().step = step;
    const std::uint32_t op = input.Below(PresenterDriver::kOperations + 9);
    if (op < PresenterDriver::kOperations) {
      static constexpr const char* kNames[] = {
          "announce",           "announce null",    "deliver", "frame notice",
          "script renderFrame", "script setWindow", "dispose", "hold"};
      scene.Name(kNames[op]);
      driver.Do(static_cast<PresenterDriver::Operation>(op));
    } else {
      switch (op - PresenterDriver::kOperations) {
        case 0:
        case 1:
        case 2:
          scene.Name("frame");
          scene.UpdateLayout();
          driver.BeforeFrame();
          platform::wpf::FrameClock::Tick();
          driver.AfterFrame();
          break;
        case 3:
          scene.Name("pump");
          driver.BeforePump();
          Scene::Pump();
          driver.AfterPump();
          break;
        case 4:
          scene.Name("reject surface");
          scene.ChangeRejection();
          break;
        case 5:
          scene.Name(presenter->Parent() ? "unload" : "reload");
          if (presenter->Parent())
            unload();
          else
            parent->Children().Add(presenter);
          break;
        case 6:
          scene.Name("resize");
          scene.Resize();
          break;
        case 7:
          scene.Name("device scale");
          scene.ChangeDeviceScale();
          break;
        case 8:
          scene.Name("collect");
          Scene::Collect();
          driver.Collected();
          break;
      }
    }
    compare();
  }

  CurrentStep().operation = "tear-down";
  driver.ReleaseHeld();
  driver.EndOfInput();
  driver.BeforePump();
  Scene::Pump();
  driver.AfterPump();
  if (parent == scene.looseCanvas.get()) {
    // Frames keep a presenter that was never unloaded: it leaves through the window.
    if (presenter->Parent() != nullptr)
      parent->Children().Remove(presenter.get());
    parent = scene.canvas.get();
    parent->Children().Add(presenter);
    scene.UpdateLayout();
  }
  unload();
  driver.Do(PresenterDriver::kDispose);
  compare();
  driver.GiveBackRendererReferences();
  driver.Drop();
  presenter = nullptr;
  scene.Finish();
}

}  // namespace fuzz
