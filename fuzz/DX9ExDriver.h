#pragma once

#include <cstdint>

#include "fuzz/DX9ExModel.h"
#include "fuzz/support/PresenterDriver.h"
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
        model_.Deliver(s, width, height);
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
    if (presenter_)
      model_.Frame(World());
  }
  // Also once dropped: a queued updateWindow keeps the presenter alive until it has run.
  void BeforePump() override { model_.Pump(World()); }
  void Unloaded() override { model_.Unload(); }
  void CleanedUp() override {
    model_.CleanUp();
    Deregistered();
  }
  void Collected() override { model_.Collected(); }
  void Drop() override { presenter_ = nullptr; }
  bool Subscribed() const { return model_.subscribed && !model_.cleanedUp; }
  bool CleanedUpAlready() const { return model_.cleanedUp; }

  void Compare() override {
    CompareCalls(model_.calls);
    CompareRecord(model_.cleanedUp, 1, model_.recordWindow, /*hasFrameReady=*/true);
    if (!presenter_)
      return;
    auto* element = static_cast<platform::wpf::Image*>(presenter_->Child());
    auto* image = static_cast<platform::wpf::D3DImage*>(element->Source());
    FUZZ_EXPECT_EQ("image created", model_.imageCreated, image != nullptr);
    if (image != nullptr) {
      FUZZ_EXPECT_EQ("back buffer", model_.backBuffer, image->BackBuffer());
      FUZZ_EXPECT_EQ("pixel width", model_.backBuffer ? model_.pixelWidth : 0, image->PixelWidth());
      FUZZ_EXPECT_EQ("pixel height", model_.backBuffer ? model_.pixelHeight : 0,
                     image->PixelHeight());
      FUZZ_EXPECT_EQ("dirty rectangles", model_.dirtyRects, image->GetStats().dirtyRects);
      FUZZ_EXPECT_EQ("image dpi", model_.dpiX, image->DpiX());
      FUZZ_EXPECT_EQ("image left locked", 0, image->LockCount());
    }
    if (model_.imageSized) {
      FUZZ_EXPECT_EQ("image width", static_cast<double>(model_.imageElementWidth),
                     element->Width());
      FUZZ_EXPECT_EQ("image height", static_cast<double>(model_.imageElementHeight),
                     element->Height());
    }
  }

  // The presenter borrows surfaces: beyond the scene's own, only the image holds one.
  int ReferencesOn(std::intptr_t surface) const override {
    return presenter_ && surface != 0 && surface == model_.backBuffer;
  }
  std::int64_t ReportedBytes() const override { return model_.reportedBytes; }

 private:
  DX9ExModel::World World() {
    DX9ExModel::World world;
    world.windowHandle = presenter_ && scene_.InShownWindow(*presenter_)
                             ? Scene::AsWindowValue(scene_.window->NativeHandle())
                             : 0;
    world.virtualScreenWidth = scene_.screenWidth;
    world.virtualScreenHeight = scene_.screenHeight;
    world.deviceScale = scene_.window->DeviceScale();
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
