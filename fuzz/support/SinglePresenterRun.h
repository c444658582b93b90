#pragma once

#include <cstdint>

#include "fuzz/support/Check.h"
#include "fuzz/support/FuzzInput.h"
#include "fuzz/support/PresenterDriver.h"
#include "fuzz/support/Scene.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionTarget.h"

namespace fuzz {

// One presenter placed straight in a Canvas of the scene, through one input's operations.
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
  // Loaded and Unloaded are posted: taking the presenter out only queues its Unloaded, which a
  // later pump raises if it is still out then (and was loaded); frames in between still reach
  // it. `loaded` is its state as the stand-in last raised it (the window and the presented root
  // stay; a tree that nothing presents loads nothing).
  bool loaded = false;
  const auto pump = [&] {
    // Queued window updates (Normal) and unloading's retries (Background; never queued with an
    // Unloaded, which comes once) run as the model says, around the lifetime events (Loaded).
    driver.BeforePump();
    const bool presented = presenter->Parent() != nullptr && scene.HasSource(*presenter);
    if (loaded && !presented)
      driver.Unloaded();
    loaded = presented;
    Scene::Pump();
    driver.AfterPump();
  };
  const auto unload = [&] {
    if (presenter->Parent() != nullptr)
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
          scene.Name("frame");
          scene.UpdateLayout();
          driver.BeforeFrame();
          platform::wpf::FrameClock::Tick();
          driver.AfterFrame();
          break;
        case 2:
          // Rendering raised twice for one frame: to a presenter, two frames in a row.
          // No interleaving here: the plan names the next time a seam is reached.
          scene.Name("repeated frame");
          scene.UpdateLayout();
          scene.interleavings = false;
          driver.BeforeFrame();
          driver.BeforeFrame();
          platform::wpf::testing::RepeatNextFrame();
          platform::wpf::FrameClock::Tick();
          driver.AfterFrame();
          scene.interleavings = true;
          break;
        case 3:
          scene.Name("pump");
          pump();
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
  pump();
  // Taken out before it was ever loaded, or in a tree nothing presents, a presenter would never
  // get Unloaded and frames would keep it: it is put into the window and loaded first, so that it
  // leaves as an application's presenter does.
  if (!loaded) {
    unload();
    parent = scene.canvas.get();
    parent->Children().Add(presenter);
    scene.UpdateLayout();
    pump();
  }
  unload();
  pump();
  driver.Do(PresenterDriver::kDispose);
  compare();
  driver.GiveBackRendererReferences();
  driver.Drop();
  presenter = nullptr;
  scene.Finish();
}

}  // namespace fuzz
