#pragma once

#include <cstdint>
#include <map>

#include "base/ThreadAnnotations.h"
#include "fuzz/DXVAModel.h"
#include "fuzz/support/Holder.h"
#include "fuzz/support/PresenterDriver.h"
#include "platform/d3d9/standin/Surface.h"
#include "platform/wpf/D3DImage.h"
#include "presenters/DXVAVideoControl.h"

namespace ORVEX::UI::WPF {
// The fuzzer's way to the presenter's two locks, to hold them from its holder thread.
struct DXVAVideoControlTestAccess {
  // Taken on one call of the holder thread and let go on a later one.
  static void Enter(platform::runtime::Monitor& m) ORVEX_NO_THREAD_SAFETY_ANALYSIS { m.Enter(); }
  static void Exit(platform::runtime::Monitor& m) ORVEX_NO_THREAD_SAFETY_ANALYSIS { m.Exit(); }
  static platform::runtime::Monitor& RendererLock(DXVAVideoControl& p) { return p._rendererLock; }
  static platform::runtime::Monitor& SurfaceLock(DXVAVideoControl& p) { return p._surfaceLock; }
};
}  // namespace ORVEX::UI::WPF

namespace fuzz {

// A DXVA-HD presenter and its model, step by step. Every delivery hands the presenter a
// reference, as the renderer library does; the driver counts what it handed over.
class DXVADriver final : public PresenterDriver {
 public:
  using Presenter = ORVEX::UI::WPF::DXVAVideoControl;

  DXVADriver(Scene& scene, platform::runtime::Ref<Presenter> presenter)
      : PresenterDriver(scene),
        presenter_(std::move(presenter)),
        model_(static_cast<std::uint32_t>(presenter_->Handle())) {
    Register(static_cast<std::uint32_t>(presenter_->Handle()));
  }

  void Do(Operation operation) override {
    switch (operation) {
      case kAnnounce:
      case kAnnounceNull: {
        if (model_.cleanedUp)
          return;
        const bool nonNull = operation == kAnnounce;
        model_.Announce(nonNull);
        CallRegisterRenderParamsChanged(nonNull ? &renderer_ : nullptr);
        return;
      }
      case kDeliver:
      case kFrameNotice: {  // this presenter has no frame notice: one more delivery instead
        const std::intptr_t s = scene_.PickSurface();
        const auto [width, height] = scene_.DeliveredSize(s);
        if (model_.cleanedUp)
          return;
        HandOver(s);
        model_.Deliver(s);
        CallVideoSurfaceUpdated(s, width, height);
        return;
      }
      case kScriptRenderFrame:
      case kScriptSetWindow: {  // setWindow's result is ignored here: script renderFrame
        const std::int32_t result = scene_.PickResult();
        model_.renderFrameScript.Set(result);
        renderer_.SetResults(DXVAModel::Op::kRenderFrame, {result});
        return;
      }
      case kDispose:
        if (!presenter_)
          return;
        model_.CleanUp();
        presenter_->Dispose();
        Deregistered();
        return;
      case kHold:
        Hold(static_cast<Held>(scene_.input.Below(4)));
        return;
      case kOperations:
        return;
    }
  }

  // Lets go of whatever the holder thread holds; before the presenter goes.
  void ReleaseHeld() override { Hold(Held::kNothing); }

  void BeforeFrame() override {
    if (!presenter_)
      return;
    if (scene_.interleavings && scene_.input.Below(4) == 0) {
      // A callback inside the frame, after its window and before it renders.
      DXVAModel::Interleaving callback;
      callback.announce = scene_.input.Below(2) == 0;
      callback.nonNull = scene_.input.Below(2) == 0;
      callback.surface = callback.announce ? 0 : scene_.PickSurface();
      model_.inFrame = callback;
      scene_.seams.Arm("DXVAVideoControl::onRendering window store", [this, callback] {
        if (callback.announce) {
          CallRegisterRenderParamsChanged(callback.nonNull ? &renderer_ : nullptr);
        } else {
          HandOver(callback.surface);
          CallVideoSurfaceUpdated(callback.surface, 0, 0);
        }
      });
    }
    model_.Frame(World());
  }
  void AfterFrame() override {
    scene_.seams.Disarm();
    model_.inFrame.reset();
  }
  // Also once dropped: work queued for the presenter keeps it alive until it has run.
  void BeforePump() override {
    model_.BeforePump(World());
    if (scene_.interleavings && !model_.cleanedUp && scene_.input.Below(4) == 0) {
      // A delivery as unloading's retry begins.
      pumpDelivery_ = scene_.PickSurface();
      scene_.seams.Arm("DXVAVideoControl::finishUnloading", [this] {
        HandOver(pumpDelivery_);
        CallVideoSurfaceUpdated(pumpDelivery_, 0, 0);
      });
    }
  }
  void AfterPump() override {
    if (scene_.seams.Disarm())
      model_.Deliver(pumpDelivery_);
  }
  // Also after a disposal: unloading still gives back the surfaces.
  void Unloaded() override {
    if (model_.frames)
      model_.Unload(World());
  }
  void EndOfInput() override { model_.EndOfInput(); }
  void CleanedUp() override {
    model_.CleanUp();
    Deregistered();
  }
  void Collected() override { model_.Collected(); }
  void Drop() override {
    ReleaseHeld();
    presenter_ = nullptr;
  }
  bool CleanedUpAlready() const { return model_.cleanedUp; }

  void Compare() override {
    std::vector<ExpectedCall> observed = ObservedCalls(renderer_);
    model_.Settle(observed,
                  [](const char* what) { Difference(what, "done", "owed", __FILE__, __LINE__); });
    CompareCalls(model_.calls, observed);
    CompareRecord(model_.cleanedUp, 4, model_.recordWindow, /*hasFrameReady=*/false);
    if (!presenter_)
      return;
    auto* image = static_cast<platform::wpf::D3DImage*>(presenter_->Source());
    FUZZ_EXPECT_EQ("image created", model_.image.exists, image != nullptr);
    if (image != nullptr) {
      FUZZ_EXPECT_EQ("back buffer", model_.image.shows, image->BackBuffer());
      FUZZ_EXPECT_EQ("dirty rectangles", model_.image.dirtyRects, image->GetStats().dirtyRects);
      FUZZ_EXPECT_EQ("image dpi", model_.image.dpiX, image->DpiX());
      FUZZ_EXPECT_EQ("image dpi", model_.image.dpiY, image->DpiY());
      FUZZ_EXPECT_EQ("image left locked", 0, image->LockCount());
    }
  }

  // Handed over and not given back (within what the ledger allows), plus the image's own while it
  // shows the surface.
  ReferenceRange ReferencesOn(std::intptr_t surface) const override {
    const auto handed = handed_.find(surface);
    const int given = handed != handed_.end() ? handed->second : 0;
    const auto owed = model_.ledger.find(surface);
    const DXVAModel::Owed back = owed != model_.ledger.end() ? owed->second : DXVAModel::Owed{};
    const int image = presenter_ && surface != 0 && surface == model_.image.shows;
    return {given - back.may + image, given - back.must + image};
  }
  std::int64_t ReportedBytes() const override { return model_.reportedBytes; }

  // At the end of the input, past every bound: what the presenter did not owe is the renderer's.
  void GiveBackRendererReferences() override {
    for (std::intptr_t s : scene_.Surfaces()) {
      const ReferenceRange range = ReferencesOn(s);
      const int owed = range.low - (presenter_ && s == model_.image.shows);
      for (int i = 0; i < owed; ++i)
        reinterpret_cast<platform::d3d9::Surface*>(s)->Release();
    }
    handed_.clear();
    model_.ledger.clear();
  }

 private:
  using Access = ORVEX::UI::WPF::DXVAVideoControlTestAccess;
  enum class Held { kNothing, kRendererLock, kSurfaceLock, kImage };

  // One thing at a time is held elsewhere: a presenter lock past its waits, or the image as the
  // render thread holds it while it copies.
  void Hold(Held what) {
    if (!presenter_ || what == held_)
      return;
    auto* image = static_cast<platform::wpf::D3DImage*>(presenter_->Source());
    if (what == Held::kImage && image == nullptr)
      return;
    Presenter& p = *presenter_;
    holder_.Run([this, &p] {
      switch (held_) {
        case Held::kRendererLock:
          Access::Exit(Access::RendererLock(p));
          break;
        case Held::kSurfaceLock:
          Access::Exit(Access::SurfaceLock(p));
          break;
        case Held::kImage:
          heldImage_->ReleaseCopy();
          break;
        case Held::kNothing:
          break;
      }
    });
    held_ = Held::kNothing;
    heldImage_ = nullptr;
    if (what == Held::kNothing)
      return;
    holder_.Run([what, &p, image] {
      if (what == Held::kRendererLock)
        Access::Enter(Access::RendererLock(p));
      else if (what == Held::kSurfaceLock)
        Access::Enter(Access::SurfaceLock(p));
      else
        image->HoldForCopy();
    });
    held_ = what;
    heldImage_ = what == Held::kImage ? image : nullptr;
  }

  // A delivery hands the presenter a reference, as the renderer library does.
  void HandOver(std::intptr_t s) {
    if (s == 0)
      return;
    reinterpret_cast<platform::d3d9::Surface*>(s)->AddRef();
    ++handed_[s];
  }

  DXVAModel::World World() {
    DXVAModel::World world;
    if (!presenter_)
      return world;  // dropped: in no window, nothing held
    world.hasSource = scene_.HasSource(*presenter_);
    world.windowHandle = scene_.WindowValueOf(*presenter_);
    if (const platform::wpf::FrameworkElement* parent = presenter_->Parent()) {
      world.hasParent = true;
      world.parentWidth = parent->ActualWidth();
      world.parentHeight = parent->ActualHeight();
    }
    world.deviceScale = presenter_ ? scene_.DeviceScaleOf(*presenter_) : 1.0;
    world.rendererLockHeld = held_ == Held::kRendererLock;
    world.surfaceLockHeld = held_ == Held::kSurfaceLock;
    world.imageHeld = held_ == Held::kImage;
    world.rejection = [](std::intptr_t s, void* context) {
      return static_cast<Scene*>(context)->FactsOf(s).rejection;
    };
    world.context = &scene_;
    return world;
  }

  platform::runtime::Ref<Presenter> presenter_;
  DXVAModel model_;
  Holder holder_;
  Held held_ = Held::kNothing;
  platform::wpf::D3DImage* heldImage_ = nullptr;
  std::map<std::intptr_t, int> handed_;
  std::intptr_t pumpDelivery_ = 0;
};

}  // namespace fuzz
