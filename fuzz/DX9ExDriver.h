/*
 * Runs one presenter and its model side by side: Do turns an operation into the same event for
 * both, and Compare checks the calls, the record and the image against the model. In a shared
 * event the model moves first, on platform answers that World gathers before the presenter acts.
 * BeforeFrame and AfterFrame bracket a frame and may slip a delivery into it through a seam. The
 * model outlives the presenter: after Drop the pointer is null, yet the model still answers for
 * queued work.
 */
#pragma once

#include <cstdint>

#include "fuzz/DX9ExModel.h"
#include "fuzz/support/PresenterDriver.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Image.h"
#include "presenters/DX9ExVideoControl.h"

namespace fuzz {

// A Direct3D 9Ex presenter and its model, step by step.
class DX9ExDriver final : public PresenterDriver {
 public:
  using Presenter = ORVEX::UI::WPF::DX9ExVideoControl;

  DX9ExDriver(Scene& scene, platform::runtime::Ref<Presenter> presenter)
      : PresenterDriver(scene), presenter_(std::move(presenter)) {
    // Reads the handle through the member, because the parameter has been moved from by now.
    Register(static_cast<std::uint32_t>(presenter_->Handle()));
  }

  Presenter* presenter() const { return presenter_.get(); }

  void Do(Operation operation) override {
    switch (operation) {
      case kAnnounce:
      case kAnnounceNull: {
        if (model_.cleanedUp)
          return;
        const bool nonNull = operation == kAnnounce;
        model_.Announce(nonNull, World());
        CallRegisterRenderParamsChanged(nonNull ? &renderer_ : nullptr);
        return;
      }
      case kDeliver: {
        const std::intptr_t s = scene_.PickSurface();
        const auto [width, height] = scene_.DeliveredSize(s);
        if (model_.cleanedUp)
          return;
        if (scene_.interleavings && scene_.input.Below(4) == 0) {
          // A whole frame between the delivery's store and its news.
          scene_.seams.Arm("DX9ExVideoControl::onVideoSurfaceUpdated stored",
                           [] { platform::wpf::FrameClock::Tick(); });
          // For a repeated pointer Store returns false and the model expects no frame. For a new
          // one the frame sees the pointer and size before the news is up; Raise comes after it,
          // so a later drawn frame takes the surface even if this one already did.
          if (model_.Store({s, width, height})) {
            model_.Frame(World());
            model_.Raise();
          }
          CallVideoSurfaceUpdated(s, width, height);
          scene_.seams.Disarm();
          return;
        }
        model_.Deliver({s, width, height});
        CallVideoSurfaceUpdated(s, width, height);
        return;
      }
      case kFrameNotice:
        if (model_.cleanedUp)
          return;
        model_.FrameNotice();
        CallVideoFrameReady();
        return;
      case kScriptRenderFrame: {
        const std::int32_t result = scene_.PickResult();
        // Model and renderer get the same result, so the failure the model expects to be logged
        // and retried is the one the presenter meets.
        model_.renderFrameScript.Set(result);
        renderer_.SetResults(DX9ExModel::Op::kRenderFrame, {result});
        return;
      }
      case kScriptSetWindow: {
        const std::int32_t result = scene_.PickResult();
        model_.setWindowScript.Set(result);
        renderer_.SetResults(DX9ExModel::Op::kSetWindow, {result});
        return;
      }
      case kDispose:
        if (!presenter_)
          return;
        // A second clean-up changes nothing in the model, so disposing again must bring no further
        // setWindow call.
        model_.CleanUp();
        presenter_->Dispose();
        Deregistered();
        return;
      case kHold:  // its renderer lock and the image's are waited for without limit: no-op
      case kOperations:
        return;
    }
  }

  void BeforeFrame() override {
    if (!presenter_)
      return;
    if (scene_.interleavings && scene_.input.Below(4) == 0) {
      // A delivery inside the draw path, before or after the news is lowered.
      static constexpr const char* kPoints[] = {"DX9ExVideoControl::onRendering attach due",
                                                "DX9ExVideoControl::onRendering flag lowered"};
      const char* point = kPoints[scene_.input.Below(2)];
      const std::intptr_t s = scene_.PickSurface();
      const auto [width, height] = scene_.DeliveredSize(s);
      // The model finds the delivery by comparing this name with its own points, so the strings
      // must match those in DX9ExModel::Drawn. It gets the same surface and size as the seam
      // below.
      model_.inFrame = DX9ExModel::Interleaving{point, {s, width, height}};
      scene_.seams.Arm(point, [this, s = s, width = width, height = height] {
        CallVideoSurfaceUpdated(s, width, height);
      });
    }
    model_.Frame(World());
  }
  void AfterFrame() override {
    // A frame without news never reaches the armed point. Dropping the delivery on both sides
    // keeps it out of a later frame.
    scene_.seams.Disarm();
    model_.inFrame.reset();
  }
  // Also once dropped: a queued updateWindow keeps the presenter alive until it has run.
  void BeforePump() override { model_.Pump(World()); }
  // Ends only the model's frames; a queued window update can still hand the window over until the
  // clean-up.
  void Unloaded() override { model_.Unload(); }
  void CleanedUp() override {
    model_.CleanUp();
    Deregistered();
  }
  void Collected() override { model_.Collected(); }
  void Drop() override { presenter_ = nullptr; }
  bool Subscribed() const { return model_.frames && !model_.cleanedUp; }
  bool CleanedUpAlready() const { return model_.cleanedUp; }

  void Compare() override {
    CompareCalls(model_.calls);
    CompareRecord(model_.cleanedUp, 1, model_.recordWindow, /*hasFrameReady=*/true);
    if (!presenter_)
      return;
    auto* element = static_cast<platform::wpf::Image*>(presenter_->Child());
    auto* image = static_cast<platform::wpf::D3DImage*>(element->Source());
    FUZZ_EXPECT_EQ("image created", model_.image.exists, image != nullptr);
    if (image != nullptr) {
      FUZZ_EXPECT_EQ("back buffer", model_.image.shows, image->BackBuffer());
      FUZZ_EXPECT_EQ("pixel width", model_.image.shows ? model_.image.pixelWidth : 0,
                     image->PixelWidth());
      FUZZ_EXPECT_EQ("pixel height", model_.image.shows ? model_.image.pixelHeight : 0,
                     image->PixelHeight());
      FUZZ_EXPECT_EQ("dirty rectangles", model_.image.dirtyRects, image->GetStats().dirtyRects);
      FUZZ_EXPECT_EQ("image dpi", model_.image.dpiX, image->DpiX());
      FUZZ_EXPECT_EQ("image dpi", model_.image.dpiY, image->DpiY());
      FUZZ_EXPECT_EQ("image left locked", 0, image->LockCount());
    }
    // Unset until a drawn frame has had a valid size. The element takes the delivered size, the
    // image the surface's own: a 320 x 240 surface delivered as 640 x 480 gives element width 640
    // and pixel width 320.
    if (model_.image.elementSize) {
      FUZZ_EXPECT_EQ("image width", static_cast<double>(model_.image.elementSize->first),
                     element->Width());
      FUZZ_EXPECT_EQ("image height", static_cast<double>(model_.image.elementSize->second),
                     element->Height());
    }
  }

  // The presenter borrows surfaces: beyond the scene's own, only the image holds one.
  ReferenceRange ReferencesOn(std::intptr_t surface) const override {
    // One or zero, with no slack between the bounds. The test for 0 matters because the model
    // shows 0 before the first attach, which would otherwise match a null surface.
    const int image = presenter_ && surface != 0 && surface == model_.image.shows;
    return {image, image};
  }
  std::int64_t ReportedBytes() const override { return model_.reportedBytes; }

 private:
  // Without a presenter this gives no source and window 0, so the model empties its queue of
  // window updates without expecting a call. A device scale of 1.5 makes it expect 144 dpi.
  DX9ExModel::World World() {
    DX9ExModel::World world;
    world.hasSource = presenter_ && scene_.HasSource(*presenter_);
    world.windowHandle = presenter_ ? scene_.WindowValueOf(*presenter_) : 0;
    world.virtualScreenWidth = scene_.screenWidth;
    world.virtualScreenHeight = scene_.screenHeight;
    world.deviceScale = presenter_ ? scene_.DeviceScaleOf(*presenter_) : 1.0;
    // The field is a plain function pointer, which only a lambda without captures converts to; the
    // scene therefore travels through factsContext.
    world.facts = [](std::intptr_t s, void* context) {
      const Scene::Facts& facts = static_cast<Scene*>(context)->FactsOf(s);
      return DX9ExModel::World::SurfaceFacts{facts.width, facts.height, facts.rejection};
    };
    world.factsContext = &scene_;
    return world;
  }

  platform::runtime::Ref<Presenter> presenter_;
  DX9ExModel model_;
};

}  // namespace fuzz
