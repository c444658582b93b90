#pragma once

#include <cstdint>
#include <string>

#include "bridge/WindowsVideoControlDetails.h"
#include "fuzz/support/Check.h"
#include "fuzz/support/ExpectedCall.h"
#include "fuzz/support/Scene.h"
#include "renderer/RecordCalls.h"
#include "renderer/Registrations.h"
#include "renderer/ScriptableRenderer.h"

namespace fuzz {

// One presenter in a scene, with its own scriptable renderer and the renderer library's side of
// its registration; a subclass holds the presenter and its model and says what each operation
// does to both.
class PresenterDriver {
 public:
  // The operations on one presenter; the decoder picks one of kOperations.
  enum Operation : std::uint32_t {
    kAnnounce,
    kAnnounceNull,
    kDeliver,
    kFrameNotice,
    kScriptRenderFrame,
    kScriptSetWindow,
    kDispose,
    kHold,  // a lock of the presenter's, or its image's, held elsewhere (or let go)
    kOperations
  };

  explicit PresenterDriver(Scene& scene) : scene_(scene) {}
  PresenterDriver(const PresenterDriver&) = delete;
  PresenterDriver& operator=(const PresenterDriver&) = delete;
  virtual ~PresenterDriver() = default;

  virtual void Do(Operation operation) = 0;
  // The scene's frame: the model's expectation first, then the system's (the scene ticks).
  virtual void BeforeFrame() = 0;
  // The frame is over: an interleaving planned for it that the presenter never reached lapses.
  virtual void AfterFrame() {}
  virtual void BeforePump() = 0;
  virtual void AfterPump() {}
  // The presenter left the shown tree, or was cleaned up by disposal or finalisation.
  virtual void Unloaded() = 0;
  virtual void CleanedUp() = 0;
  virtual void Collected() = 0;
  virtual void Compare() = 0;
  // References beyond the scene's own that each surface may have (where the contract leaves the
  // moment of a give-back open, a range), and bytes reported.
  virtual ReferenceRange ReferencesOn(std::intptr_t surface) const = 0;
  virtual std::int64_t ReportedBytes() const = 0;
  // At the end of the input: gives back what the renderer owns by its own count.
  virtual void GiveBackRendererReferences() {}
  // Lets go of whatever a holder thread holds for this presenter.
  virtual void ReleaseHeld() {}
  // Lets go of the presenter: whoever else holds it (a host) decides its life from now on.
  virtual void Drop() = 0;
  // The input is over: whatever may wait for a bound has reached it.
  virtual void EndOfInput() {}

 protected:
  // Presenters of the two kinds may share an id: ours is the newest registration under it.
  void Register(std::uint32_t id) {
    id_ = id;
    for (const renderer::RegistrationCall& call : renderer::Registrations::Calls())
      if (call.kind == renderer::RegistrationCall::Kind::kAdd && call.id == id)
        record_ = call.record;
    FUZZ_EXPECT_EQ("registered", true, record_ != nullptr);
  }
  void Deregistered() { record_ = nullptr; }

  void CallRegisterRenderParamsChanged(renderer::IWindowsVideoControl* r) {
    FUZZ_EXPECT_EQ("registration callback set", true,
                   renderer::CallRegisterRenderParamsChanged(record_, r));
  }
  void CallVideoSurfaceUpdated(std::intptr_t s, std::int32_t width, std::int32_t height) {
    FUZZ_EXPECT_EQ(
        "surface callback set", true,
        renderer::CallVideoSurfaceUpdated(record_, reinterpret_cast<void*>(s), width, height));
  }
  void CallVideoFrameReady() {
    FUZZ_EXPECT_EQ("frame callback set", true, renderer::CallVideoFrameReady(record_));
  }

  void CompareCalls(std::vector<ExpectedCall>& expected) {
    CompareCalls(expected, ObservedCalls(renderer_));
  }
  // With the calls observed since the last step, of which the model may have taken some out.
  void CompareCalls(std::vector<ExpectedCall>& expected,
                    const std::vector<ExpectedCall>& observed) {
    FUZZ_EXPECT_EQ("renderer calls", expected, observed);
    expected.clear();
    renderer_.ClearCalls();
  }
  void CompareRecord(bool cleanedUp, std::int32_t type, std::intptr_t window,
                     bool hasFrameReady) const {
    using ORVEX::WindowsVideoControl::LoadField;
    // A freed record's address may come back for the other kind under the same id; the type
    // tells them apart.
    bool present = false;
    for (const renderer::Registration& r : renderer::Registrations::Active())
      present |= r.id == id_ && r.record == record_ && LoadField(r.record->type) == type;
    FUZZ_EXPECT_EQ("registration present", !cleanedUp, present);
    if (cleanedUp)
      return;
    FUZZ_EXPECT_EQ("record type", type, LoadField(record_->type));
    FUZZ_EXPECT_EQ("record window", window, renderer::RecordWindow(record_));
    FUZZ_EXPECT_EQ("record callbacks", true,
                   LoadField(record_->registerRenderParamsChanged) != nullptr &&
                       LoadField(record_->videoSurfaceUpdated) != nullptr);
    FUZZ_EXPECT_EQ("record frame callback", hasFrameReady,
                   LoadField(record_->videoFrameReady) != nullptr);
  }

  Scene& scene_;
  renderer::ScriptableRenderer renderer_;

 private:
  std::uint32_t id_ = 0;
  ORVEX::WindowsVideoControl::WindowsVideoControlDetails* record_ = nullptr;
};

}  // namespace fuzz
