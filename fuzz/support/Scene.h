#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/TestSeam.h"
#include "bridge/WindowsVideoControlDetails.h"
#include "fuzz/support/Check.h"
#include "fuzz/support/FuzzInput.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/GCTesting.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/TimedWaits.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/PresentationSource.h"
#include "platform/wpf/SystemParameters.h"
#include "platform/wpf/Window.h"
#include "renderer/RecordCalls.h"
#include "renderer/Registrations.h"
#include "renderer/ScriptableRenderer.h"

namespace fuzz {

// References a surface may have beyond a given count: from `low` to `high`.
struct ReferenceRange {
  int low = 0;
  int high = 0;
  ReferenceRange& operator+=(const ReferenceRange& other) {
    low += other.low;
    high += other.high;
    return *this;
  }
};

// A renderer callback or a frame run at a named seam of a presenter, the next time the fuzzing
// thread reaches it: the interleaving happens exactly there, and the input still replays. Seams
// that other threads reach are left alone.
class SeamPlan {
 public:
  SeamPlan()
      : fuzzingThread_(std::this_thread::get_id()),
        scope_([this](std::string_view name) { Hit(name); }) {}

  void Arm(std::string name, std::function<void()> action) {
    name_ = std::move(name);
    action_ = std::move(action);
    fired_ = false;
  }
  // Whether the armed action ran; disarms.
  bool Disarm() {
    action_ = nullptr;
    return std::exchange(fired_, false);
  }

 private:
  void Hit(std::string_view name) {
    if (!action_ || name != name_ || std::this_thread::get_id() != fuzzingThread_)
      return;
    std::function<void()> action = std::move(action_);
    action_ = nullptr;
    fired_ = true;
    action();
  }

  std::thread::id fuzzingThread_;
  std::string name_;
  std::function<void()> action_;
  bool fired_ = false;
  orvex::base::TestSeams::Scope scope_;
};

// The world one presenter lives in for one input: a shown window whose content is a Canvas, the
// scriptable renderer, a few surfaces of their own sizes, and the renderer library's side of the
// registration. The fuzzing thread is the UI thread and also makes the renderer's calls, so an
// input replays exactly.
class Scene {
 public:
  struct Facts {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string rejection;
  };

  static constexpr std::size_t kSurfaces = 4;
  static constexpr double kSourceScale = 1.25;

  explicit Scene(FuzzInput& input) : input(input) {
    static constexpr std::array<std::pair<double, double>, 3> kScreens{
        {{1920, 1080}, {853.33, 480.5}, {3840, 2160}}};
    const auto screen = kScreens[input.Below(kScreens.size())];
    screenWidth = screen.first;
    screenHeight = screen.second;
    platform::wpf::testing::SetVirtualScreenSize(screenWidth, screenHeight);
    // A lock held by the holder thread costs no real time: waits that would wait give up at once.
    platform::runtime::testing::SetTimedWaitsExpireAtOnce(true);
    // Every input ends with nothing registered; the list's call history need not grow.
    renderer::Registrations::Clear();
    pressureBase_ = platform::runtime::testing::MemoryPressureTotal();
    liveBase_ = platform::d3d9::ObjectLedger::Instance().LiveCount();

    // Ordinary sizes, and degenerate ones: no width, no height, a single pixel (a report of four
    // bytes).
    static constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 8> kSizes{
        {{64, 36}, {32, 32}, {17, 9}, {64, 36}, {0, 32}, {17, 0}, {1, 1}, {0, 0}}};
    const bool degenerate = input.Below(2) == 1;
    for (std::size_t i = 0; i < kSurfaces; ++i) {
      const auto size = kSizes[degenerate ? input.Below(kSizes.size()) : i];
      surfaces_[i] = platform::d3d9::Surface::Create(size.first, size.second);
      facts_[i] =
          Facts{static_cast<std::int32_t>(size.first), static_cast<std::int32_t>(size.second), {}};
    }

    MakeTrees(input.Below(2) ? 1.5 : 1.0);
  }

  // The scene of a second UI thread in the same process, made on that thread: a window and
  // trees of its own and surfaces of its own of the first scene's sizes, on the first scene's
  // screen. The registrations, the memory pressure and the ledger are the process's: the first
  // scene checks them once both are finished. Reads nothing from the input. Its seam plan
  // takes the process's seams over and, like the first's, is armed only with one presenter alone
  // (`interleavings`), which the target of two threads never sets.
  Scene(FuzzInput& input, const Scene& first)
      : input(input),
        screenWidth(first.screenWidth),
        screenHeight(first.screenHeight),
        second_(true) {
    for (std::size_t i = 0; i < kSurfaces; ++i) {
      facts_[i] = first.facts_[i];
      surfaces_[i] = platform::d3d9::Surface::Create(static_cast<std::uint32_t>(facts_[i].width),
                                                     static_cast<std::uint32_t>(facts_[i].height));
    }
    MakeTrees(first.deviceScale_);
  }

  // Where an element can be placed: in the shown window, under a presented root in no Window, or
  // in a tree that nothing presents.
  enum class Place { kWindow, kSource, kLoose };
  platform::wpf::Canvas& CanvasOf(Place place) const {
    switch (place) {
      case Place::kWindow:
        return *canvas;
      case Place::kSource:
        return *sourceCanvas;
      case Place::kLoose:
        break;
    }
    return *looseCanvas;
  }
  void UpdateLayout() {
    window->UpdateLayout();
    source->UpdateLayout();
  }

  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // ORVEX_FUZZ_TRACE=1 prints each step, to read a failing input.
  void Name(const char* operation) {
    CurrentStep().operation = operation;
    static const bool trace = std::getenv("ORVEX_FUZZ_TRACE") != nullptr;
    if (trace)
      std::fprintf(stderr, "step %d: %s (%.3f ms)\n", CurrentStep().step, operation,
                   std::chrono::duration<double, std::milli>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
  }

  std::intptr_t PickSurface() {
    const std::uint32_t i = input.Below(kSurfaces + 1);
    return i == kSurfaces ? 0 : reinterpret_cast<std::intptr_t>(surfaces_[i]);
  }
  // The size delivered with a surface: its own, or one that differs from it.
  std::pair<std::int32_t, std::int32_t> DeliveredSize(std::intptr_t s) {
    const Facts& facts = FactsOf(s);
    switch (input.Below(4)) {
      case 0:
        return {facts.width, facts.height};
      case 1:
        return {facts.width * 2 + 1, facts.height / 2};
      case 2:
        return {0, 0};
      default:
        return DegenerateSize();
    }
  }
  // Sizes delivered with a surface may also be negative (a renderer's error) or extreme.
  std::pair<std::int32_t, std::int32_t> DegenerateSize() {
    static constexpr std::array<std::pair<std::int32_t, std::int32_t>, 4> kSizes{
        {{-1, 36}, {64, -5}, {-2147483647 - 1, -2147483647 - 1}, {2147483647, 1}}};
    return kSizes[input.Below(kSizes.size())];
  }
  std::int32_t PickResult() {
    static constexpr std::array<std::int32_t, 4> kResults{0, 5, -2147483647 - 1, 0};
    return kResults[input.Below(kResults.size())];
  }

  std::array<std::intptr_t, kSurfaces> Surfaces() const {
    std::array<std::intptr_t, kSurfaces> all{};
    for (std::size_t i = 0; i < kSurfaces; ++i)
      all[i] = reinterpret_cast<std::intptr_t>(surfaces_[i]);
    return all;
  }

  const Facts& FactsOf(std::intptr_t s) const {
    static const Facts kNone;
    for (std::size_t i = 0; i < kSurfaces; ++i)
      if (reinterpret_cast<std::intptr_t>(surfaces_[i]) == s)
        return facts_[i];
    return kNone;
  }

  // The image's verdict on a surface: accepted, or a message (short, long past 128 bytes, with
  // percent signs).
  void ChangeRejection() {
    static const std::array<std::string, 4> kMessages{
        "", "The surface cannot be used.", "100% of %d %s %n: " + std::string(150, 'x') + " 50%",
        "%%"};
    const std::uint32_t i = input.Below(kSurfaces);
    const std::string& message = kMessages[input.Below(kMessages.size())];
    surfaces_[i]->SetRejection(message);
    facts_[i].rejection = message;
  }

  void Resize() {
    static constexpr std::array<std::pair<double, double>, 6> kSizes{
        {{640, 360}, {333.3, 200}, {1000, 100}, {0, 360}, {1, 1}, {0.5, 0.7}}};
    const auto size = kSizes[input.Below(kSizes.size())];
    window->SetWidth(size.first);
    window->SetHeight(size.second);
  }
  void ChangeDeviceScale() {
    static constexpr std::array<double, 3> kScales{1.0, 1.25, 2.3};
    window->SetDeviceScale(kScales[input.Below(kScales.size())]);
  }

  bool InShownWindow(const platform::wpf::FrameworkElement& element) const {
    return Under(element, *canvas) && window->IsShown();
  }
  // Whether the element has a presentation source, and the window value it reads.
  bool HasSource(const platform::wpf::FrameworkElement& element) const {
    return InShownWindow(element) || (source && Under(element, *sourceCanvas));
  }
  double DeviceScaleOf(const platform::wpf::FrameworkElement& element) const {
    return InShownWindow(element) || !Under(element, *sourceCanvas) ? window->DeviceScale()
                                                                    : kSourceScale;
  }
  std::intptr_t WindowValueOf(const platform::wpf::FrameworkElement& element) const {
    return InShownWindow(element) ? AsWindowValue(window->NativeHandle()) : 0;
  }

  static std::size_t Pump() {
    return platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  }
  static void Collect() {
    platform::runtime::GC::Collect();
    platform::runtime::GC::WaitForPendingFinalizers();
    platform::runtime::GC::Collect();
  }

  // The handle as the 32-bit value the record and the log carry, widened as the platform does.
  static std::intptr_t AsWindowValue(std::intptr_t handle) {
    return static_cast<std::intptr_t>(static_cast<std::int32_t>(handle));
  }

  void ComparePressure(std::int64_t reported) {
    FUZZ_EXPECT_EQ("memory pressure", reported,
                   platform::runtime::testing::MemoryPressureTotal() - pressureBase_);
  }

  // Each surface's count: ours, plus what `expected(surface)` allows.
  template <class Expected>
  void CompareReferences(Expected expected) {
    for (auto* s : surfaces_) {
      // Freed too early (released once too often): say so before touching it.
      FUZZ_EXPECT_EQ("surface still alive", true,
                     platform::d3d9::ObjectLedger::Instance().IsLive(s));
      s->AddRef();
      const long count = static_cast<long>(s->Release());
      const ReferenceRange range = expected(reinterpret_cast<std::intptr_t>(s));
      if (count < 1 + range.low)
        Difference("surface references (given back too often, or too early)",
                   "at least " + std::to_string(1 + range.low), std::to_string(count), __FILE__,
                   __LINE__);
      if (count > 1 + range.high)
        Difference("surface references (kept past their bound)",
                   "at most " + std::to_string(1 + range.high), std::to_string(count), __FILE__,
                   __LINE__);
    }
  }

  // Closes the window, gives our references back and collects: every object this input made is
  // gone, every byte reported withdrawn. A second thread's scene finishes first, on its own
  // thread, and leaves the collections and those checks to the first scene's Finish (an image
  // that still holds one of its surfaces gives it back when collected there).
  void Finish() {
    window->Close();
    Pump();
    canvas = nullptr;
    window = nullptr;
    sourceCanvas->Children().Clear();
    Pump();
    source = nullptr;
    sourceCanvas = nullptr;
    looseCanvas = nullptr;
    if (second_) {
      for (auto* s : surfaces_)
        s->Release();
      return;
    }
    // The render thread holds each image it has yet to compose (nothing is held elsewhere now).
    platform::wpf::CompositionThread::WaitForComposition();
    Collect();
    Collect();
    for (auto* s : surfaces_)
      s->Release();
    FUZZ_EXPECT_EQ("objects outliving the input", liveBase_,
                   platform::d3d9::ObjectLedger::Instance().LiveCount());
    ComparePressure(0);
    platform::d3d9::ObjectLedger::Instance().Reset();
  }

  FuzzInput& input;
  SeamPlan seams;
  // Whether drivers may run callbacks and frames inside one another (one presenter alone).
  bool interleavings = false;
  double screenWidth = 0;
  double screenHeight = 0;
  platform::runtime::Ref<platform::wpf::Window> window;
  platform::runtime::Ref<platform::wpf::Canvas> canvas;
  platform::runtime::Ref<platform::wpf::HwndSource> source;
  platform::runtime::Ref<platform::wpf::Canvas> sourceCanvas;
  platform::runtime::Ref<platform::wpf::Canvas> looseCanvas;

 private:
  void MakeTrees(double deviceScale) {
    deviceScale_ = deviceScale;
    window = platform::runtime::New<platform::wpf::Window>();
    window->SetWidth(640);
    window->SetHeight(360);
    window->SetDeviceScale(deviceScale);
    canvas = platform::runtime::New<platform::wpf::Canvas>();
    window->SetContent(canvas);
    window->Show();
    // A presented root that is not a Window, and a Canvas that nothing presents.
    source = platform::runtime::New<platform::wpf::HwndSource>(300, 200, kSourceScale);
    sourceCanvas = platform::runtime::New<platform::wpf::Canvas>();
    source->SetRootVisual(sourceCanvas);
    looseCanvas = platform::runtime::New<platform::wpf::Canvas>();
  }

  static bool Under(const platform::wpf::FrameworkElement& element,
                    const platform::wpf::FrameworkElement& ancestor) {
    for (const platform::wpf::FrameworkElement* e = &element; e != nullptr; e = e->Parent())
      if (e == &ancestor)
        return true;
    return false;
  }

  std::array<platform::d3d9::Surface*, kSurfaces> surfaces_{};
  std::array<Facts, kSurfaces> facts_{};
  std::int64_t pressureBase_ = 0;
  std::size_t liveBase_ = 0;
  double deviceScale_ = 1.0;  // the window's at the start
  bool second_ = false;
};

}  // namespace fuzz
