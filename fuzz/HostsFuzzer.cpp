// Several hosts of both presenter kinds in one window, each fed by its own renderer: hosts are
// made (with the mode switched between their loads), unloaded, reloaded and dropped, and every
// presenter is compared with its own model after every step.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/DX9ExDriver.h"
#include "fuzz/DXVADriver.h"
#include "fuzz/support/Check.h"
#include "fuzz/support/FuzzInput.h"
#include "fuzz/support/Scene.h"
#include "orvex/DX9VideoControl.h"

namespace {

using fuzz::PresenterDriver;
using fuzz::Scene;
using ORVEX::UI::WPF::DX9VideoControl;

struct Host {
  platform::runtime::Ref<DX9VideoControl> control;
  std::unique_ptr<PresenterDriver> driver;
  bool subscribed = true;
};

class HostsRun {
 public:
  explicit HostsRun(fuzz::FuzzInput& input) : input_(input), scene_(input) {}

  void Run() {
    constexpr int kMaxSteps = 200;
    for (int step = 0; !input_.Done() && step < kMaxSteps; ++step) {
      fuzz::CurrentStep().step = step;
      const std::uint32_t op = input_.Below(PresenterDriver::kOperations + 7);
      if (op < PresenterDriver::kOperations) {
        if (hosts_.empty())
          continue;
        static constexpr const char* kNames[] = {
            "announce",           "announce null",    "deliver", "frame notice",
            "script renderFrame", "script setWindow", "dispose", "hold"};
        scene_.Name(kNames[op]);
        hosts_[input_.Below(hosts_.size())].driver->Do(static_cast<PresenterDriver::Operation>(op));
      } else {
        SceneStep(op - PresenterDriver::kOperations);
      }
      Compare();
    }
    fuzz::CurrentStep().operation = "tear-down";
    while (!hosts_.empty())
      Drop(hosts_.size() - 1);
    Compare();
    scene_.Finish();
  }

 private:
  static constexpr std::size_t kMaxHosts = 4;

  void SceneStep(std::uint32_t op) {
    switch (op) {
      case 0:
      case 1:
        scene_.Name("frame");
        scene_.window->UpdateLayout();
        for (Host& h : hosts_)
          h.driver->BeforeFrame();
        platform::wpf::FrameClock::Tick();
        break;
      case 2:
        scene_.Name("pump");
        for (Host& h : hosts_)
          h.driver->BeforePump();
        Scene::Pump();
        break;
      case 3:
        scene_.Name("new host");
        if (hosts_.size() < kMaxHosts)
          AddHost(input_.Below(2) == 0 ? DX9VideoControl::kDX9Mode : DX9VideoControl::kDXVAHDMode);
        break;
      case 4:
        scene_.Name("unload or reload host");
        if (!hosts_.empty())
          UnloadOrReload(hosts_[input_.Below(hosts_.size())]);
        break;
      case 5:
        scene_.Name("drop host");
        if (!hosts_.empty())
          Drop(input_.Below(hosts_.size()));
        break;
      case 6:
        scene_.Name("collect");
        Scene::Collect();
        for (Host& h : hosts_)
          h.driver->Collected();
        break;
    }
  }

  void AddHost(std::int32_t mode) {
    DX9VideoControl::SetMode(mode);
    Host host;
    host.control = platform::runtime::New<DX9VideoControl>();
    host.control->SetWidth(160 + 40.5 * hosts_.size());
    host.control->SetHeight(90);
    platform::wpf::Canvas::SetLeft(host.control.get(), 170.0 * hosts_.size());
    scene_.canvas->Children().Add(host.control);
    scene_.window->UpdateLayout();
    FUZZ_EXPECT_EQ("host has its presenter", std::size_t{1}, host.control->Children().Count());
    platform::wpf::FrameworkElement* child = host.control->Children()[0];
    if (mode == DX9VideoControl::kDX9Mode) {
      auto* presenter = dynamic_cast<fuzz::DX9ExDriver::Presenter*>(child);
      FUZZ_EXPECT_EQ("presenter kind", true, presenter != nullptr);
      host.driver =
          std::make_unique<fuzz::DX9ExDriver>(scene_, platform::runtime::RefFromThis(presenter));
    } else {
      auto* presenter = dynamic_cast<fuzz::DXVADriver::Presenter*>(child);
      FUZZ_EXPECT_EQ("presenter kind", true, presenter != nullptr);
      host.driver =
          std::make_unique<fuzz::DXVADriver>(scene_, platform::runtime::RefFromThis(presenter));
    }
    FUZZ_EXPECT_EQ("host handle", host.control->Handle(),
                   static_cast<std::intptr_t>(static_cast<std::uint32_t>(host.control->Handle())));
    hosts_.push_back(std::move(host));
  }

  // A host that leaves the window unloads its presenter for good; loaded again it keeps it.
  void UnloadOrReload(Host& host) {
    if (host.control->Parent() != nullptr) {
      host.driver->Unloaded();
      scene_.canvas->Children().Remove(host.control.get());
    } else {
      scene_.canvas->Children().Add(host.control);
    }
  }

  // The application lets go of a host: once collected, its presenter is finalised and its
  // clean-up runs on the finaliser thread.
  void Drop(std::size_t i) {
    Host& host = hosts_[i];
    // The render thread may wait for an image held elsewhere; nothing is held while it drains.
    for (Host& h : hosts_)
      h.driver->ReleaseHeld();
    if (host.control->Parent() != nullptr) {
      host.driver->Unloaded();
      scene_.canvas->Children().Remove(host.control.get());
    }
    host.driver->Drop();
    host.control = nullptr;
    // Work queued for the presenter keeps it alive until it has run.
    for (Host& h : hosts_)
      h.driver->BeforePump();
    Scene::Pump();
    platform::wpf::CompositionThread::WaitForComposition();
    for (int round = 0; round < 3; ++round)
      Scene::Collect();
    host.driver->CleanedUp();
    for (Host& h : hosts_)
      h.driver->Collected();
    host.driver->Compare();
    host.driver->GiveBackRendererReferences();
    retired_.push_back(std::move(host.driver));
    hosts_.erase(hosts_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void Compare() {
    std::int64_t reported = 0;
    for (Host& h : hosts_) {
      h.driver->Compare();
      reported += h.driver->ReportedBytes();
    }
    scene_.ComparePressure(reported);
    scene_.CompareReferences([&](std::intptr_t s) {
      fuzz::ReferenceRange references;
      for (Host& h : hosts_)
        references += h.driver->ReferencesOn(s);
      return references;
    });
  }

  fuzz::FuzzInput& input_;
  Scene scene_;
  std::vector<Host> hosts_;
  // Drivers of dropped hosts: their renderers must outlive every call a clean-up makes.
  std::vector<std::unique_ptr<PresenterDriver>> retired_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  HostsRun run(input);
  run.Run();
  return 0;
}
